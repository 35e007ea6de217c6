/**
 * Media a person takes in (a paste, a drop of files on the timeline, 导入 in the media view), as one
 * operation in the editor's gate (core/interaction.ts) from the drop to the last element placed and
 * its bytes stored. What finishes after the open project changed lands nowhere: the media, their
 * stored bytes and their clips go together into the project they came in with, or none of them is
 * kept and the person is told. Within the project they land in the scene they came in on. Each
 * file's probe and store are bounded (intake-bounds.ts), so an intake always ends.
 */
import type { EditorCore } from '@/editor/core/editor-core';
import type { Intake } from '@/editor/core/interaction';
import type { MediaAsset } from '@/model/timeline/types';
import type { AddMediaAssetCommand, SaveOutcome } from '@/editor/commands/media/media-commands';
import { intakeLimitMs } from './intake-bounds';
import { settleMediaSave, type AddedStep } from './unsaved-media';

export const INTAKE_DROPPED_TEXT = '项目已切换，正在加入的素材没有保留';

export class MediaIntake {
  private readonly gate: Intake;
  // Stryker disable next-line ArrayDeclaration: what stands in for no store settles at once, so the intake ends as it would
  private readonly saves: Promise<unknown>[] = [];
  private told = false;
  /** The scene shown when the media came in. */
  private readonly sceneId: string | undefined;

  constructor(private readonly editor: EditorCore) {
    this.gate = editor.interaction.beginIntake();
    this.sceneId = editor.scenes.getActiveSceneOrNull()?.id;
  }

  /** The project the media came in with (null: none was open). */
  get projectId(): string | null {
    return this.gate.projectId;
  }

  /**
   * Whether the processed media may land: the project they came in with is still the open one (a
   * switch that gave it up meanwhile waited for: see `Intake.mayLand`). When it is not, their object
   * URLs are let go and the person is told (once) that none was kept. The caller lands them in the
   * turn this answers true.
   */
  // Stryker disable next-line ArrayDeclaration: with no assets given there is no URL to let go whatever stands in for none
  async mayLand(assets: ReadonlyArray<Pick<MediaAsset, 'url' | 'thumbnailUrl'>> = []): Promise<boolean> {
    if (this.gate.projectId !== null && (await this.gate.mayLand())) return true;
    for (const { url } of assets) if (url) this.editor.services.media.revokeObjectUrl(url);
    if (!this.told) this.editor.services.toast.error(INTAKE_DROPPED_TEXT);
    this.told = true;
    return false;
  }

  /**
   * Runs `land` (the steps that place the media) in the scene the media came in on, when another is
   * shown now (an undo shows the scene of the step it takes back) and it still exists: that scene is
   * shown, so they go where they were dropped or pasted and are seen there. A gesture the person
   * holds meanwhile stays in the scene it was pressed in: that one is shown again after.
   */
  landInItsScene<T>(land: () => T): T {
    const { scenes } = this.editor;
    const { sceneId } = this;
    const shown = scenes.getActiveSceneOrNull()?.id;
    const exists = (id: string | undefined): id is string => id !== undefined && scenes.getScenes().some((s) => s.id === id);
    if (sceneId === shown || !exists(sceneId)) return land();
    scenes.switchToScene({ sceneId });
    try {
      return land();
    } finally {
      if (this.editor.interaction.inFlight().gesture && exists(shown)) scenes.switchToScene({ sceneId: shown });
    }
  }

  /**
   * Waits for the bytes of an asset this intake added, within the store's bound for `file`
   * (intake-bounds.ts): past it, or refused, the asset leaves the project with its clips, `step`
   * (the undo step that added them) leaves the history, and the person is told, by the file's name.
   * The intake lasts until every such store has settled.
   */
  stored(command: AddMediaAssetCommand, file: { name: string; size: number }, step?: AddedStep): Promise<SaveOutcome> {
    const settled = settleMediaSave(this.editor, command, { limitMs: intakeLimitMs(file.size), name: file.name }, step);
    this.saves.push(settled);
    this.gate.storing(settled);
    return settled;
  }

  /** Ends the intake once every store it was given has settled; ending again does nothing more. */
  async end(): Promise<void> {
    await Promise.allSettled(this.saves);
    this.gate.end();
  }
}

/** Runs `take` as one intake, ended (with its stores settled) however `take` ends. */
export async function takeIn<T>(editor: EditorCore, take: (intake: MediaIntake) => Promise<T>): Promise<T> {
  const intake = new MediaIntake(editor);
  try {
    return await take(intake);
  } finally {
    await intake.end();
  }
}
