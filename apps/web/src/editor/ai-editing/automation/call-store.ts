// How an agent's write of the open project ends: its change is made in one turn, then stored, and
// answered only once stored. When storing fails the change is taken back whole (no undo step is
// left) together with the media the call stored, and the failure is answered with its storage
// code. When the project the call works in is left under it, the answer says what was stored where.
import { applyCommand, Command, type CommandResult } from '@/editor/commands/command';
import type { CommandEditor } from '@/editor/commands/command-editor';
import type { HistoryMark } from '@/editor/commands/command-manager';
import { removeElements } from '@/editor/commands/timeline/element-commands';
import type { EditorCore } from '@/editor/core/editor-core';
import { PROJECT_MISMATCH_CODE } from '@/editor/core/interaction';
import { isBrowserStorageError } from '@/editor/storage/database-open';
import { isStorageFailure, storageWriteFailure } from '@/editor/storage/storage-failure';
import { getTracksInDisplayOrder } from '@/model/timeline/queries';
import type { TScene } from '@/model/project/types';
import type { ElementRef, SceneTracks } from '@/model/timeline/types';
import type { AgentCall } from './agent-call';
import type { PendingImport, StoredMedium } from './import-pending';
import { projectLeftText } from './project-left';

/** A call's change as it was made: the history around it and what the project held before it. */
export interface CallChange<T> {
  readonly result: T;
  readonly projectId: string;
  readonly from: HistoryMark;
  readonly to: HistoryMark;
  readonly elementsBefore: ReadonlySet<string>;
  readonly elementsAfter: ReadonlySet<string>;
  readonly mediaBefore: ReadonlySet<string>;
}

function elementIdsOf(scenes: ReadonlyArray<Pick<TScene, 'tracks'>>): Set<string> {
  const ids = new Set<string>();
  for (const scene of scenes) for (const track of getTracksInDisplayOrder(scene.tracks)) for (const element of track.elements) ids.add(element.id);
  return ids;
}

/** The project was left under the call; its message says what was stored where. */
export class ProjectLeftError extends Error {
  readonly code = PROJECT_MISMATCH_CODE;
  constructor(message: string) {
    super(message);
  }
}

const isProjectChanged = (error: unknown) => (error as { code?: unknown } | null)?.code === PROJECT_MISMATCH_CODE;

/**
 * Notes the project as it stands before a call's change; the answer notes it after, once the
 * change is made (in the same turn), as the `CallChange` that can be stored or taken back.
 */
export function noteChange(editor: EditorCore, projectId: string): <T>(result: T) => CallChange<T> {
  const from = editor.command.mark();
  const elementsBefore = elementIdsOf(editor.scenes.getScenes());
  const mediaBefore = new Set(editor.media.getAssets().map((a) => a.id));
  return (result) => ({ result, projectId, from, to: editor.command.mark(), elementsBefore, elementsAfter: elementIdsOf(editor.scenes.getScenes()), mediaBefore });
}

/**
 * Makes the call's change in one agent's turn (see interaction.ts) in `projectId`, noting what it
 * needs to be taken back; a change that throws part-way is taken back at once. The turn waits for
 * the person no longer than the call's caller waits (`call`). When another project opened before
 * the turn, nothing is changed: media the call stored stay stored in `projectId`, and the answer
 * says so.
 */
export async function changeInTurn<T>(
  editor: EditorCore,
  projectId: string,
  pending: PendingImport | undefined,
  change: () => T,
  call?: Pick<AgentCall, 'waitMs'>,
): Promise<CallChange<T>> {
  try {
    return await editor.interaction.agentTurn({ projectId, limitMs: call?.waitMs() }, () => {
      const made = noteChange(editor, projectId);
      try {
        return made(change());
      } catch (error) {
        takeBack(editor, made(undefined));
        throw error;
      }
    });
  } catch (error) {
    if (isProjectChanged(error) && pending && pending.stored.length > 0) throw await leftUnder(editor, projectId, pending, false);
    await pending?.discard();
    throw error;
  }
}

/**
 * A write of the open project that makes its change synchronously (its steps are those made while
 * it is called) and answers once that change is stored; when storing (or anything after the
 * change) fails, the change is taken back and the failure thrown, a storage failure with its code.
 */
export function storedOrTakenBack<A extends unknown[], R>(editor: EditorCore, write: (...args: A) => R | Promise<R>): (...args: A) => Promise<Awaited<R>> {
  return async (...args: A): Promise<Awaited<R>> => {
    const projectId = editor.project.getActiveOrNull()?.metadata.id ?? null;
    const made = projectId === null ? null : noteChange(editor, projectId);
    const running = write(...args);
    const change = made?.(undefined);
    const changed = change !== undefined && change.to.length > change.from.length;
    let result: Awaited<R>;
    try {
      result = await running;
    } catch (error) {
      if (!changed || editor.project.getActiveOrNull()?.metadata.id !== projectId) throw error;
      takeBack(editor, change);
      throw isStorageFailure(error) || isBrowserStorageError(error) ? storageWriteFailure(error) : error;
    }
    if (changed) await storeChange(editor, change);
    return result;
  };
}

/**
 * Stores the change; resolves once the project's record holds it. When that fails the change is
 * taken back with the media the call stored, and the storage failure is thrown with its code.
 */
export async function storeChange<T>(editor: EditorCore, change: CallChange<T>, pending?: PendingImport): Promise<void> {
  let failure: unknown = null;
  try {
    await editor.save.flush();
  } catch (error) {
    failure = error;
  }
  if (editor.project.getActiveOrNull()?.metadata.id !== change.projectId) {
    throw await leftUnder(editor, change.projectId, pending, await placedInStore(editor, change));
  }
  if (failure === null) return;
  takeBack(editor, change);
  await pending?.discard();
  throw storageWriteFailure(failure);
}

/** Whether the stored record of the call's project holds every clip the call added (null: no record). */
async function placedInStore(editor: EditorCore, change: CallChange<unknown>): Promise<boolean | null> {
  const added = [...change.elementsAfter].filter((id) => !change.elementsBefore.has(id));
  const stored = await editor.services.storage.loadProject({ id: change.projectId }).catch(() => null);
  if (!stored) return null;
  const held = elementIdsOf(stored.scenes);
  return added.every((id) => held.has(id));
}

/**
 * The answer of a call whose project was left under it: what it stored stays that project's (its
 * media, and its clips when `placed`), or, with the project gone, nothing was kept.
 */
async function leftUnder(editor: EditorCore, projectId: string, pending: PendingImport | undefined, placed: boolean | null): Promise<ProjectLeftError> {
  const stored: ReadonlyArray<StoredMedium> = pending?.stored ?? [];
  const record = placed === null ? null : await editor.services.storage.loadProject({ id: projectId }).catch(() => null);
  if (placed === null || !record) {
    await pending?.discard();
    return new ProjectLeftError(projectLeftText({ projectId, projectName: null, stored: [], placed: false, gone: true }));
  }
  pending?.keep();
  return new ProjectLeftError(projectLeftText({ projectId, projectName: record.metadata.name, stored, placed }));
}

/**
 * Takes the call's change back: its steps undone and dropped when they are still the newest;
 * when a step of the person's came after them, the clips and media the call added are taken out
 * without the history, and its steps dropped, so that no undo step of it is left.
 */
export function takeBack(editor: EditorCore, change: CallChange<unknown>): void {
  if (change.to.length > change.from.length && editor.command.withdraw(change.from, change.to)) return;
  const elements = new Set([...change.elementsAfter].filter((id) => !change.elementsBefore.has(id)));
  const media = new Set(editor.media.getAssets().map((a) => a.id).filter((id) => !change.mediaBefore.has(id)));
  applyCommand(editor, new TakeOutCommand(elements, media));
  editor.command.forget(change.from, change.to);
}

/** Takes clips (by element id) out of the shown scene and media (by id) out of the project. */
class TakeOutCommand extends Command {
  constructor(
    private readonly elements: ReadonlySet<string>,
    private readonly media: ReadonlySet<string>,
  ) {
    super();
  }

  execute(editor: CommandEditor): CommandResult {
    const tracks: SceneTracks | undefined = editor.scenes.getActiveSceneOrNull()?.tracks;
    const refs: ElementRef[] = [];
    if (tracks) {
      for (const track of getTracksInDisplayOrder(tracks)) {
        for (const element of track.elements) if (this.elements.has(element.id)) refs.push({ trackId: track.id, elementId: element.id });
      }
    }
    return {
      ...(tracks && refs.length > 0 ? { tracks: removeElements(tracks, refs) } : {}),
      ...(this.media.size > 0 ? { assets: editor.media.getAssets().filter((a) => !this.media.has(a.id)) } : {}),
    };
  }
}
