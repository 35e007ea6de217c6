/**
 * The open project's card picture on the projects page: made once soon after a project without one
 * opens, again after timeline edits (at most once per THUMBNAIL_REFRESH_MS, after the autosave's
 * quiet period), and when the editor is left after an edit, within a time limit: leaving never
 * waits on a decoder that stopped answering. While the editor is open a picture waits for the
 * playhead to stand still, so its decoding never competes with the preview's seeks and playing.
 * A card picture is no edit: it is stored without moving the project's `updatedAt`, so the list
 * keeps its order.
 */
import type { EditorCore } from '@/editor/core/editor-core';
import { SAVE_DEBOUNCE_MS } from '@/editor/managers/save-manager';
import type { RendererActions } from './renderer-actions';

/** The least time between two card pictures taken while editing. */
export const THUMBNAIL_REFRESH_MS = 15_000;
/** How long after a project without a card picture opens its picture is made: well after the preview's first picture. */
export const OPEN_THUMBNAIL_DELAY_MS = 5_000;
/** The longest leaving the editor waits for a fresh card picture; then it leaves with the old one. */
export const EXIT_THUMBNAIL_LIMIT_MS = 3_000;
/** How long the playhead stands still (no seek, not playing) before a card picture is made. */
export const PLAYHEAD_STILL_MS = 1_500;

export class CardPicture {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private lastRefresh = 0;
  // The picture on the card is not the open project's at time 0 (an edit since, or none made yet).
  private stale = false;
  private lastSeek = Number.NEGATIVE_INFINITY;

  constructor(
    private readonly editor: EditorCore,
    private readonly renderer: RendererActions,
    private readonly host: {
      /** Puts the picture on the open project (in memory; the caller's flush stores it). */
      store(thumbnail: string): void;
      isExporting(): boolean;
    },
  ) {
    editor.playback.onSeek(() => {
      this.lastSeek = Date.now();
    });
  }

  /** A project was opened: one without a card picture gets one soon, the others keep theirs. */
  opened({ hasPicture }: { hasPicture: boolean }): void {
    this.cancel();
    this.stale = !hasPicture;
    if (!hasPicture) this.schedule(OPEN_THUMBNAIL_DELAY_MS);
  }

  /** A project was created: its empty card waits for the first edit. */
  created(): void {
    this.cancel();
    this.stale = false;
  }

  /** The timeline changed. */
  edited(): void {
    if (!this.editor.project.getActiveOrNull() || this.editor.project.getIsLoading()) return;
    this.stale = true;
    this.schedule(Math.max(SAVE_DEBOUNCE_MS, this.lastRefresh + THUMBNAIL_REFRESH_MS - Date.now()));
  }

  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  /**
   * Leaving the editor (the edit is stored already): a fresh picture when the card's is not
   * current, given at most EXIT_THUMBNAIL_LIMIT_MS; failures are logged, never passed on.
   */
  async leaving(): Promise<void> {
    this.cancel();
    if (this.stale) await this.refresh(EXIT_THUMBNAIL_LIMIT_MS);
  }

  private schedule(wait: number): void {
    if (this.timer !== null || !this.renderer.canRenderThumbnail() || this.host.isExporting()) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      const moving = this.editor.playback.getIsPlaying() ? PLAYHEAD_STILL_MS : this.lastSeek + PLAYHEAD_STILL_MS - Date.now();
      if (moving > 0) {
        this.schedule(moving);
        return;
      }
      this.lastRefresh = Date.now();
      void this.refresh();
    }, wait);
  }

  /** Renders the open project's card picture and stores it; a failed or late render keeps the old picture. */
  private async refresh(limitMs?: number): Promise<void> {
    const active = this.editor.project.getActiveOrNull();
    if (!active) return;
    this.stale = false;
    try {
      const thumbnail = await this.renderer.renderThumbnail({ limitMs });
      if (!thumbnail || this.editor.project.getActiveOrNull()?.metadata.id !== active.metadata.id) return;
      if (thumbnail !== this.editor.project.getActive().metadata.thumbnail) this.host.store(thumbnail);
      await this.editor.save.flush();
    } catch (error) {
      console.error('Failed to refresh the project thumbnail:', error);
    }
  }
}
