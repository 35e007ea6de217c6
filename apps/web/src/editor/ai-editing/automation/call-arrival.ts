/**
 * When an agent's write arrives at the page. The desktop engine's call scheduler asks the editor's
 * bridge to note each write of the open project as it takes it (`noteArrival`, a page member agents
 * do not reach), or, behind a project switch of an agent's, once the last such switch has ended
 * (given the note made as it was taken, which stands when the switch left that project open); in
 * the call's turn it hands the note back beside the arguments (the road's `arrival`), and the call
 * (agent-call.ts) is bound to it. A note holds the project open then and the tracks of each scene
 * then (the room rule's ground, room.ts), with what agents' changes did since laid over them as
 * they are made, so only the person's edits since the arrival count as room taken. No project open,
 * a note of no project. The scheduler holds a note until its call has run; the page holds it only weakly.
 */
import type { EditorCore } from '@/editor/core/editor-core';
import type { SceneTracks } from '@/model/timeline/types';
import { withAgentChange } from './room';

type ArrivalEditor = Pick<EditorCore, 'project' | 'scenes' | 'interaction'>;

/** The tracks of each scene of the open project, by scene id. */
export function sceneTracks(editor: Pick<EditorCore, 'scenes'>): Map<string, SceneTracks> {
  return new Map(editor.scenes.getScenes().map((scene) => [scene.id, scene.tracks]));
}

export class CallArrival {
  constructor(
    readonly editor: ArrivalEditor,
    /** Null: no project was open as the call arrived (the person had left it). */
    readonly projectId: string | null,
    readonly projectName: string,
    /** The tracks of each scene as the call arrived, with agents' changes since laid over them. */
    public ground: Map<string, SceneTracks>,
  ) {}
}

// The notes not yet taken by their calls, per editor; each editor's watch keeps them up.
const notesOf = new WeakMap<ArrivalEditor, Set<WeakRef<CallArrival>>>();

function notes(editor: ArrivalEditor): Set<WeakRef<CallArrival>> {
  let live = notesOf.get(editor);
  if (live) return live;
  const kept = (live = new Set());
  notesOf.set(editor, kept);
  editor.interaction.watchAgentChanges(() => {
    if (kept.size === 0) return () => {};
    // Stryker disable next-line OptionalChaining: agents' changes run only with a project open; the bridge refuses every write of the open project before this while none is
    const projectId = editor.project.getActiveOrNull()?.metadata.id;
    const before = sceneTracks(editor);
    return () => {
      const after = sceneTracks(editor);
      for (const ref of [...kept]) {
        const arrival = ref.deref();
        if (!arrival) kept.delete(ref);
        else if (arrival.projectId === projectId) arrival.ground = keptUp(arrival.ground, before, after);
      }
    };
  });
  return kept;
}

function keptUp(ground: Map<string, SceneTracks>, before: Map<string, SceneTracks>, after: Map<string, SceneTracks>): Map<string, SceneTracks> {
  const next = new Map(ground);
  for (const [sceneId, tracks] of ground) {
    const was = before.get(sceneId);
    const now = after.get(sceneId);
    // Stryker disable next-line LogicalOperator: an agent's change laid over tracks it left as they were leaves them as they are
    if (was && now && was !== now) next.set(sceneId, withAgentChange(tracks, was, now));
  }
  return next;
}

/**
 * Notes a write's arrival in the open project; with none open, its arrival in no project (the call
 * is refused `no_current_project` in its turn, whatever project is open by then). `earlier`: the
 * notes made before, when the write arrives only now, behind an agent's switches (the note made as
 * it was taken, then one as each earlier switch ended; one note or a list, oldest first). When the
 * switches ended with a project open that one of them is of (an open of the open project, or a
 * create and then an open of the project the write was taken in), the latest such note is the
 * arrival: the agent planned against the project as it knew it then, so what the person did there
 * since is room taken, not ground.
 */
export function noteArrival(editor: ArrivalEditor, earlier?: unknown): CallArrival {
  const open = editor.project.getActiveOrNull()?.metadata;
  // Stryker disable next-line StringLiteral: a note of no project is refused no_current_project; its name is never read
  if (!open) return new CallArrival(editor, null, '', new Map());
  const before = (Array.isArray(earlier) ? earlier : [earlier]).filter(
    (note): note is CallArrival => note instanceof CallArrival && note.editor === editor && note.projectId === open.id,
  );
  if (before.length > 0) return before[before.length - 1];
  const arrival = new CallArrival(editor, open.id, open.name, sceneTracks(editor));
  notes(editor).add(new WeakRef(arrival));
  return arrival;
}

/** The note a call's road carries, if it is one of this editor's; it is kept up no more from now (the call keeps its own ground). */
export function takeArrival(editor: ArrivalEditor, value: unknown): CallArrival | null {
  if (!(value instanceof CallArrival) || value.editor !== editor) return null;
  const kept = notesOf.get(editor);
  for (const ref of kept ?? []) if (ref.deref() === value) kept!.delete(ref);
  return value;
}
