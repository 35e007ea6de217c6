// What becomes of an added media asset whose bytes could not be stored: whoever added it waits for
// the save and takes the asset back out of the project here.
import type { EditorCore } from '@/editor/core/editor-core';
import { frameRatesEqual, frameRateToFloat, getHighestImportedVideoFps } from '@/base/fps/utils';
import { RemoveAssetElementsCommand, scenesWithoutAsset, type AddMediaAssetCommand, type SaveOutcome } from '@/editor/commands/media/media-commands';
import { storageFailureToast } from '@/editor/storage/storage-failure';
import { withTimeLimit } from '@/base/utils/time-limit';
import { IntakeTimedOut } from './intake-bounds';

/**
 * Waits for the save the command started. When it failed, and the project the asset was added to
 * is still the open one: the asset leaves the media list, every clip of it leaves every scene (one
 * undo step of its own), and a frame rate the asset raised goes back when no remaining video needs
 * it. When that project has been left meanwhile, the clips of it leave its stored record, so it
 * holds no clip without its medium. The person is told why (a full or read-only disk with what to do).
 */
export async function settleMediaSave(editor: EditorCore, command: AddMediaAssetCommand, bound?: StoreBound): Promise<SaveOutcome> {
  const outcome = bound ? await savedWithin(editor, command, bound) : await command.savePromise;
  if (outcome.ok) return outcome;
  if (editor.project.getActiveOrNull()?.metadata.id === command.getProjectId()) takeBackOut(editor, command);
  else await takeOutOfStored(editor, command.getProjectId(), command.getAssetId());
  // What happened (a store past its bound, a full or read-only disk), and what to do, in the person's words.
  const { error } = outcome;
  if (error instanceof IntakeTimedOut) editor.services.toast.error(error.message);
  else {
    const { title, description } = storageFailureToast(error);
    editor.services.toast.error(title, description !== undefined ? { description } : undefined);
  }
  return outcome;
}

/** How long a person's import waits for an asset's bytes to be stored (`intakeLimitMs` of its size), and the file's name for the notice. */
export interface StoreBound {
  limitMs: number;
  name: string;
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

function takeBackOut(editor: EditorCore, command: AddMediaAssetCommand): void {
  const assetId = command.getAssetId();
  const assets = editor.media.getAssets();
  if (assets.some((a) => a.id === assetId)) editor.media.setAssets({ assets: assets.filter((a) => a.id !== assetId) });
  editor.command.execute({ command: new RemoveAssetElementsCommand(assetId) });
  const raise = command.getFrameRateRaise();
  const fps = editor.project.getActiveOrNull()?.settings.fps;
  if (!raise || !fps || !frameRatesEqual({ a: fps, b: raise.to })) return;
  const highest = getHighestImportedVideoFps({ mediaAssets: editor.media.getAssets() });
  if (highest === null || highest < frameRateToFloat(raise.to)) {
    editor.project.updateSettings({ settings: { fps: raise.from }, pushHistory: false });
  }
}
