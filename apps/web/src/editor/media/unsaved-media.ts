// What becomes of an added media asset whose bytes could not be stored: whoever added it waits for
// the save and takes the asset back out of the project here.
import type { EditorCore } from '@/editor/core/editor-core';
import { frameRatesEqual, frameRateToFloat, getHighestImportedVideoFps } from '@/base/fps/utils';
import { RemoveAssetElementsCommand, scenesWithoutAsset, type AddMediaAssetCommand, type SaveOutcome } from '@/editor/commands/media/media-commands';
import { storageFailureToast } from '@/editor/storage/storage-failure';

export const STORAGE_QUOTA_TOAST = 'Not enough browser storage';

/**
 * Waits for the save the command started. When it failed, and the project the asset was added to
 * is still the open one: the asset leaves the media list, every clip of it leaves every scene (one
 * undo step of its own), and a frame rate the asset raised goes back when no remaining video needs
 * it. When that project has been left meanwhile, the clips of it leave its stored record, so it
 * holds no clip without its medium. The person is told why (a full or read-only disk with what to do).
 */
export async function settleMediaSave(editor: EditorCore, command: AddMediaAssetCommand): Promise<SaveOutcome> {
  const outcome = await command.savePromise;
  if (outcome.ok) return outcome;
  if (editor.project.getActiveOrNull()?.metadata.id === command.getProjectId()) takeBackOut(editor, command);
  else await takeOutOfStored(editor, command.getProjectId(), command.getAssetId());
  // What happened to the disk, and what to do, in the person's words.
  const { title, description } = storageFailureToast(outcome.error);
  editor.services.toast.error(title, description !== undefined ? { description } : undefined);
  return outcome;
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
