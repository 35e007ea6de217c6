// Deleting the scenes chosen in the scenes sheet, in the order they were chosen.
import type { EditorCore } from '@/editor/core/editor-core';
import { canDeleteScene } from '@/model/project/scenes';

/**
 * Skips scenes no longer in the project; a scene that may not go (the main scene) shows its
 * reason and is skipped; every other scene is deleted, a failure being logged.
 */
export function deleteChosenScenes(editor: EditorCore, chosenIds: ReadonlyArray<string>, showError: (message: string) => void): void {
  for (const sceneId of chosenIds) {
    const scene = editor.scenes.getScenes().find((s) => s.id === sceneId);
    if (!scene) continue;
    const verdict = canDeleteScene({ scene });
    if (!verdict.canDelete) {
      showError(verdict.reason || 'Failed to delete scene');
      continue;
    }
    try {
      editor.scenes.deleteScene({ sceneId });
    } catch (error) {
      console.error('Failed to delete scene:', error);
    }
  }
}

/** A chosen scene toggled in or out, keeping the order of choice. */
export function toggleChosen(chosen: ReadonlyArray<string>, sceneId: string): string[] {
  return chosen.includes(sceneId) ? chosen.filter((id) => id !== sceneId) : [...chosen, sceneId];
}
