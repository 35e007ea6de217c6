// The one commit of an agent's change into the open project: every write of the bridge and every
// step of a call of several goes through `commitCall` (by way of `AgentCall.commitWhole` and `commit`), which changes,
// stores and answers. The change is made in one gate turn that lasts until its store has answered:
// what the person commits meanwhile waits and is applied right after (core/held-writes.ts), so the
// call's steps are the newest when the store answers. Stored (what a fresh start would read), the
// call is answered; not stored, exactly its own steps are withdrawn (in every scene they touched,
// giving back what they removed or changed), the media it stored for the change are let go, and it
// is answered with the storage code, so nothing of it is shown, stored, or stored later by the save
// manager. When the project it works in is left under it, the answer says what is stored where, as
// the store holds it. A call whose caller stopped waiting while its change was stored is taken back
// the same way once the store has answered: it was never acknowledged, so it stands nowhere.
import type { HistoryMark } from '@/editor/commands/command-manager';
import type { EditorCore } from '@/editor/core/editor-core';
import { PROJECT_MISMATCH_CODE } from '@/editor/core/interaction';
import { storageFailureToast, storageWriteFailure } from '@/editor/storage/storage-failure';
import { getTracksInDisplayOrder } from '@/model/timeline/queries';
import type { TProject, TScene } from '@/model/project/types';
import type { AgentCall } from './agent-call';
import type { PendingImport } from './import-pending';
import { projectLeftText } from './project-left';

/** How a change is committed beyond being made and stored. */
export interface CommitOptions {
  /** The media the call stored ahead for this change (the change adds them): let go when it is refused or not stored. */
  pending?: PendingImport;
  /** False: once stored, the change leaves no undo step (a record kept on a medium, not an edit of the person's to undo). */
  undoable?: boolean;
  /** What is stored beside the project's record (a medium's record), after it; its failure is the commit's. */
  store?: () => Promise<void>;
}

/** What the commit reads of the call. */
type CommitCall = Pick<AgentCall, 'method' | 'projectId' | 'waitMs' | 'isOpen' | 'isAbandoned' | 'ensureWanted'>;

/** The project was left under the call; its message says what was stored where. */
export class ProjectLeftError extends Error {
  readonly code = PROJECT_MISMATCH_CODE;
  constructor(message: string) {
    super(message);
  }
}

const isProjectChanged = (error: unknown) => (error as { code?: unknown } | null)?.code === PROJECT_MISMATCH_CODE && !(error instanceof ProjectLeftError);

function elementIdsOf(scenes: ReadonlyArray<Pick<TScene, 'tracks'>>): Set<string> {
  const ids = new Set<string>();
  for (const scene of scenes) for (const track of getTracksInDisplayOrder(scene.tracks)) for (const element of track.elements) ids.add(element.id);
  return ids;
}

/**
 * The project's work: its settings and every scene's tracks. The editor replaces them on a change,
 * never alters them in place, so holding them keeps the work as it was then; it is put in words
 * (`workText`) only where an answer needs it, not in every commit's turn.
 */
interface Work {
  readonly settings: TProject['settings'] | undefined;
  readonly tracks: ReadonlyArray<TScene['tracks']>;
}
const workOf = (project: { settings: TProject['settings'] | undefined; scenes: ReadonlyArray<Pick<TScene, 'tracks'>> }): Work => ({
  settings: project.settings,
  tracks: project.scenes.map((scene) => scene.tracks),
});
const workText = (work: Work) => JSON.stringify([work.settings, work.tracks]);

/** The change as made in its turn: its answer and where the history stood around its steps. */
interface Made<T> {
  readonly result: T;
  readonly from: HistoryMark;
  readonly to: HistoryMark;
  /** The elements its steps brought into the project (for the answer when the project is left under it). */
  readonly added: ReadonlySet<string>;
  /** The project's work before and after the change, for a change that brought no element in. */
  readonly before: Work;
  readonly after: Work;
}

/**
 * Commits `change` (synchronous: its steps are the commands it runs) for `call`, as described above;
 * answers what `change` answers once it is stored. `what` names the step in refusals.
 */
export async function commitCall<T>(editor: EditorCore, call: CommitCall, what: string, change: () => T, options: CommitOptions = {}): Promise<T> {
  const { pending } = options;
  const projectId = call.projectId;
  let turn: { result: Made<T>; release: () => void };
  try {
    // A call its caller gave up lands nothing: refused before its turn, and again in it.
    call.ensureWanted(what);
    turn = await editor.interaction.agentCommit({ projectId, limitMs: call.waitMs() }, () => {
      call.ensureWanted(what);
      const from = editor.command.mark();
      const before = elementIdsOf(editor.scenes.getScenes());
      const work = workOf({ settings: editor.project.getActiveOrNull()?.settings, scenes: editor.scenes.getScenes() });
      try {
        const result = change();
        const added = new Set([...elementIdsOf(editor.scenes.getScenes())].filter((id) => !before.has(id)));
        const after = workOf({ settings: editor.project.getActiveOrNull()?.settings, scenes: editor.scenes.getScenes() });
        return { result, from, to: editor.command.mark(), added, before: work, after };
      } catch (error) {
        // A change that throws part-way leaves nothing: its steps so far are the newest.
        editor.command.withdraw(from, editor.command.mark());
        throw error;
      }
    });
  } catch (error) {
    // Another project opened before the turn: media the call stored stay stored in its own, as the answer says.
    if (isProjectChanged(error) && projectId !== null && pending && pending.stored.length > 0) throw await leftUnder(editor, projectId, pending, null);
    await pending?.discard();
    throw error;
  }
  const { result, from, to } = turn.result;
  let failure: unknown = null;
  try {
    await editor.save.flush();
  } catch (error) {
    // The save manager tells the person of its own failures.
    failure = error;
  }
  if (failure === null && options.store) {
    try {
      await options.store();
    } catch (error) {
      failure = error;
      const { title, description } = storageFailureToast(error);
      editor.services.toast.error(title, description !== undefined ? { description } : undefined);
    }
  }
  if (!call.isOpen() || projectId === null) {
    turn.release();
    throw await leftUnder(editor, projectId ?? '', pending, turn.result);
  }
  if (failure !== null) {
    takeBack(editor, from, to);
    turn.release();
    await pending?.discard();
    throw storageWriteFailure(failure);
  }
  if (call.isAbandoned()) {
    // Its caller stopped waiting while the change was being stored (it was told the call timed
    // out): nothing of it may stand. Its steps are taken back and the project stored without them;
    // should that store fail, the save manager stores it later and the media stay until then (the
    // start's sweep lets go of what no record names).
    takeBack(editor, from, to);
    const withdrawn = await editor.save.flush().then(
      () => true,
      () => false,
    );
    turn.release();
    if (withdrawn) await pending?.discard();
    call.ensureWanted(what);
  }
  if (options.undoable === false) editor.command.forget(from, to);
  turn.release();
  return result;
}

/**
 * Withdraws the call's own steps, the newest in the history (the person's writes waited for the
 * store): each undone in the scene it was made in, which gives back what it removed or changed. The
 * scene the person chose meanwhile is shown again after.
 */
function takeBack(editor: EditorCore, from: HistoryMark, to: HistoryMark): void {
  const shown = editor.scenes.getActiveSceneOrNull()?.id;
  if (to.length > from.length && !editor.command.withdraw(from, to)) {
    // Stryker disable next-line StringLiteral: only the log of what cannot happen while the person's writes wait
    console.error('[zentu-ai] the steps of a call that could not be stored were not the newest; they stay');
  }
  if (shown !== undefined && shown !== editor.scenes.getActiveSceneOrNull()?.id && editor.scenes.getScenes().some((s) => s.id === shown)) {
    editor.scenes.switchToScene({ sceneId: shown });
  }
}

/** Whether the record holds the work as a change that brought no element in left it; one that left the work as it was (media only) is judged by its media alone. */
function leftStored(made: Pick<Made<unknown>, 'before' | 'after'>, record: { settings: TProject['settings']; scenes: ReadonlyArray<Pick<TScene, 'tracks'>> }): boolean {
  const left = workText(made.after);
  return left !== workText(made.before) && workText(workOf(record)) === left;
}

/**
 * The answer of a call whose project was left under it, as the store holds that project: the
 * media of the call found stored there (by id), and whether its change (`made`, null: it made
 * none) is in the stored record: the elements it brought in, or, when it brought none (a canvas, a
 * mix), the work as it left it; with the project gone, nothing was kept. Media the store does not
 * hold are let go.
 */
async function leftUnder(
  editor: EditorCore,
  projectId: string,
  pending: PendingImport | undefined,
  made: Pick<Made<unknown>, 'added' | 'before' | 'after'> | null,
): Promise<ProjectLeftError> {
  const { storage } = editor.services;
  const record = await storage.loadProject({ id: projectId }).catch(() => null);
  if (!record) {
    await pending?.discard();
    return new ProjectLeftError(projectLeftText({ projectId, projectName: null, stored: [], placed: false, gone: true }));
  }
  const held = storage.storedMediaIds ? await storage.storedMediaIds({ projectId }).catch(() => new Set<string>()) : null;
  const stored = (pending?.stored ?? []).filter((medium) => held === null || held.has(medium.id));
  const clips = elementIdsOf(record.scenes);
  const placed = made !== null && (made.added.size > 0 ? [...made.added].every((id) => clips.has(id)) : leftStored(made, record));
  pending?.keep();
  return new ProjectLeftError(projectLeftText({ projectId, projectName: record.metadata.name, stored, placed }));
}
