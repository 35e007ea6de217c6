// What becomes of an added media asset whose bytes could not be stored: whoever added it waits for
// the save and takes the asset back out of the project here.
import type { EditorCore } from '@/editor/core/editor-core';
import type { HistoryMark } from '@/editor/commands/command-manager';
import { frameRatesEqual, frameRateToFloat, getHighestImportedVideoFps } from '@/base/fps/utils';
import { RemoveAssetElementsCommand, scenesWithoutAsset, type AddMediaAssetCommand, type SaveOutcome } from '@/editor/commands/media/media-commands';
import { storageFailureToast } from '@/editor/storage/storage-failure';
import { withTimeLimit } from '@/base/utils/time-limit';
import { IntakeTimedOut } from './intake-bounds';

/**
 * Waits for the save the command started. When it failed, and the project the asset was added to
 * is still the open one: the asset leaves the media list and every clip of it leaves every scene,
 * leaving no undo step (the history from `step`, the undo step that added it, is withdrawn when
 * still the newest, else dropped; no later undo or redo brings the asset or a clip of it back), and
 * a frame rate the asset raised goes back when no remaining video needs it. When that project has
 * been left meanwhile, the clips of it leave its stored record, so it holds no clip without its
 * medium. The person is told why (a full or read-only disk with what to do), naming the file when
 * `bound` gives its name.
 */
export async function settleMediaSave(editor: EditorCore, command: AddMediaAssetCommand, bound?: StoreBound, step?: AddedStep): Promise<SaveOutcome> {
  const outcome = bound ? await savedWithin(editor, command, bound) : await command.savePromise;
  if (outcome.ok) return outcome;
  // Its steps read the marks around them: held whole while an agent's change is being stored (and
  // taken out of the stored record instead when the project was left by then).
  const fromStored = () => takeOutOfStored(editor, command.getProjectId(), command.getAssetId());
  if (editor.project.getActiveOrNull()?.metadata.id === command.getProjectId()) editor.interaction.whenWritable(() => takeBackOut(editor, command, step), () => void fromStored());
  else await fromStored();
  // What happened (a store past its bound, a full or read-only disk), and what to do, in the person's words.
  const { error } = outcome;
  if (error instanceof IntakeTimedOut) editor.services.toast.error(error.message);
  else {
    const { title, description } = storageFailureToast(error);
    if (bound) editor.services.toast.error(unstoredText(bound.name), { description: description !== undefined ? `${title}：${description}` : title });
    else editor.services.toast.error(title, description !== undefined ? { description } : undefined);
  }
  return outcome;
}

/** The notice's lead for a file whose bytes the store refused. */
export const unstoredText = (name: string) => `「${name}」没有存入项目，已移除`;

/** How long a person's import waits for an asset's bytes to be stored (`intakeLimitMs` of its size), and the file's name for the notice. */
export interface StoreBound {
  limitMs: number;
  name: string;
}

/** Where the history stood before and after the undo step that added an asset (and its clips). */
export interface AddedStep {
  from: HistoryMark;
  to: HistoryMark;
}

/**
 * The save's outcome, or a failure (`IntakeTimedOut`) once the bound has passed without it: the
 * asset then counts as not stored, and bytes that land after all are deleted again, so the project
 * holds the asset whole or not at all.
 */
function savedWithin(editor: EditorCore, command: AddMediaAssetCommand, { limitMs, name }: StoreBound): Promise<SaveOutcome> {
  let timedOut = false;
  void command.savePromise.then(async (late) => {
    if (!timedOut || !late.ok) return;
    try {
      await editor.services.storage.deleteMediaAsset({ projectId: command.getProjectId(), id: command.getAssetId() });
    } catch (error) {
      console.error('Failed to delete the bytes of an import that took too long:', error);
    }
  });
  return withTimeLimit(command.savePromise, limitMs, () => new IntakeTimedOut(name), () => (timedOut = true)).catch(
    (error: unknown): SaveOutcome => ({ ok: false, error }),
  );
}

async function takeOutOfStored(editor: EditorCore, projectId: string, assetId: string): Promise<void> {
  try {
    const stored = await editor.services.storage.loadProject({ id: projectId });
    const scenes = stored && scenesWithoutAsset(stored.scenes, assetId);
    // Opened again meanwhile, the project is the editor's to mend (as above), not the store's.
    if (!stored || !scenes || editor.project.getActiveOrNull()?.metadata.id === projectId) return;
    await editor.services.storage.saveProject({ project: { ...stored, scenes } });
  } catch (error) {
    console.error('Failed to take the clips of an unsaved medium out of its project:', error);
  }
}

function takeBackOut(editor: EditorCore, command: AddMediaAssetCommand, step: AddedStep | undefined): void {
  const assetId = command.getAssetId();
  const history = editor.command;
  history.leaveOut(assetId);
  if (step && !(step.to.length > step.from.length && history.withdraw(step.from, step.to))) history.forget(step.from, step.to);
  const assets = editor.media.getAssets();
  if (assets.some((a) => a.id === assetId)) editor.media.setAssets({ assets: assets.filter((a) => a.id !== assetId) });
  // What is left of it (clips moved or copied since) goes as a step of its own, then dropped from the history.
  const before = history.mark();
  history.execute({ command: new RemoveAssetElementsCommand(assetId) });
  history.forget(before, history.mark());
  const raise = command.getFrameRateRaise();
  const fps = editor.project.getActiveOrNull()?.settings.fps;
  if (!raise || !fps || !frameRatesEqual({ a: fps, b: raise.to })) return;
  const highest = getHighestImportedVideoFps({ mediaAssets: editor.media.getAssets() });
  if (highest === null || highest < frameRateToFloat(raise.to)) {
    editor.project.updateSettings({ settings: { fps: raise.from }, pushHistory: false });
  }
}
