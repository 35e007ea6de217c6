/**
 * The open project's card picture on the projects page: made once soon after a project without one
 * opens, again after timeline edits (at most once per THUMBNAIL_REFRESH_MS, after the autosave's
 * quiet period), and when the editor is left after an edit, within a time limit: leaving never
 * waits on a decoder that stopped answering. While the editor is open a picture waits for the
 * playhead to stand still and gives way (it is let go and made again later) when the playhead
 * moves, so its decoding and drawing never compete with the preview's seeks and playing. A card
 * picture is no edit: it is stored without moving the project's `updatedAt`, so the list keeps
 * its order.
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
/** How long the playhead stands still (no seek, no start or stop of playing) before a card picture is made. */
export const PLAYHEAD_STILL_MS = 3_000;

export class CardPicture {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private lastRefresh = 0;
  // The picture on the card is not the open project's at time 0 (an edit since, or none made yet).
  private stale = false;
  // When the playhead last moved by a seek, or playing started or stopped.
  private lastMove = Number.NEGATIVE_INFINITY;
  // A picture made while the editor is open, which the playhead's next move lets go.
  private background: AbortController | null = null;

  constructor(
    private readonly editor: EditorCore,
    private readonly renderer: RendererActions,
    private readonly host: {
      /** Puts the picture on the open project (in memory; the caller's flush stores it). */
      store(thumbnail: string): void;
      isExporting(): boolean;
    },
  ) {
    let playing = editor.playback.getIsPlaying();
    const moved = () => {
      this.lastMove = Date.now();
      this.background?.abort();
    };
    editor.playback.onSeek(moved);
    editor.playback.subscribe(() => {
      if (editor.playback.getIsPlaying() === playing) return;
      playing = editor.playback.getIsPlaying();
      moved();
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

  /** No picture is made any more for the open project: the one waiting is dropped, the one under way let go. */
  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.background?.abort();
  }

  /**
   * Leaving the editor (the edit is stored already): a fresh picture when the card's is not
   * current, given at most EXIT_THUMBNAIL_LIMIT_MS; failures are logged, never passed on.
   */
  async leaving(): Promise<void> {
    // A picture under way is let go: leaving makes its own, under its own limit.
    const underWay = this.background !== null;
    this.cancel();
    if (this.stale || underWay) await this.refresh({ limitMs: EXIT_THUMBNAIL_LIMIT_MS });
  }

  private schedule(wait: number): void {
    if (this.timer !== null || !this.renderer.canRenderThumbnail() || this.host.isExporting()) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      const moving = this.editor.playback.getIsPlaying() ? PLAYHEAD_STILL_MS : this.lastMove + PLAYHEAD_STILL_MS - Date.now();
      if (moving > 0) {
        this.schedule(moving);
        return;
      }
      this.lastRefresh = Date.now();
      void this.refresh({ giveWay: true });
    }, wait);
  }

  /**
   * Renders the open project's card picture and stores it; a failed or late render keeps the old
   * picture. With `giveWay`, a move of the playhead lets the render go and it is made again later.
   */
  private async refresh({ limitMs, giveWay = false }: { limitMs?: number; giveWay?: boolean }): Promise<void> {
    const active = this.editor.project.getActiveOrNull();
    if (!active) return;
    this.stale = false;
    const control = giveWay ? new AbortController() : null;
    this.background = control;
    try {
      const thumbnail = await this.renderer.renderThumbnail({ limitMs, signal: control?.signal });
      if (!thumbnail || this.editor.project.getActiveOrNull()?.metadata.id !== active.metadata.id) return;
      if (thumbnail !== this.editor.project.getActive().metadata.thumbnail) this.host.store(thumbnail);
      await this.editor.save.flush();
    } catch (error) {
      if (control?.signal.aborted) {
        // Given way to the playhead (or the project closed): made again once it stands still.
        if (this.editor.project.getActiveOrNull()?.metadata.id !== active.metadata.id) return;
        this.stale = true;
        this.schedule(PLAYHEAD_STILL_MS);
        return;
      }
      console.error('Failed to refresh the project thumbnail:', error);
    } finally {
      if (this.background === control) this.background = null;
    }
  }
}
