/** What the open project holds beside its record, let go as the project closes or gives way. */
import type { EditorCore } from '@/editor/core/editor-core';
import type { EditorStorage } from '../storage/editor-storage';
import type { CardPicture } from './card-picture';
import type { MediaLibrary } from './media-library';

/** The open project's media in memory, the bytes it kept for undoing removals and its card picture on the way. */
export class HeldFiles {
  constructor(
    private readonly editor: EditorCore,
    private readonly editorStorage: EditorStorage,
    private readonly media: MediaLibrary,
    private readonly card: CardPicture,
    /** Tells the lifecycle's listeners. */
    private readonly notify: () => void,
  ) {}

  /** Closes the open project. `sweep: false` for a project being deleted: what it held goes with it. */
  closeOpen({ sweep }: { sweep: boolean }): void {
    this.card.cancel();
    if (sweep) this.releaseOfActive();
    this.media.clearAllAssets();
    this.editor.project.closeProject();
    this.notify();
  }

  /** Sweeping bytes kept for undo is housekeeping: a failure is logged and opening goes on. */
  async release(projectId: string, { leaving = false } = {}): Promise<void> {
    try {
      if (leaving) await this.editorStorage.releaseLeftProject({ projectId });
      else await this.editorStorage.releaseHeldFiles({ projectId });
    } catch (error) {
      console.error('Failed to release removed media:', error);
    }
  }

  /** The open project's history is about to go: bytes kept for undoing removals can go too. */
  releaseOfActive(): void {
    const active = this.editor.project.getActiveOrNull();
    if (!active) return;
    void this.release(active.metadata.id, { leaving: true });
  }
}
