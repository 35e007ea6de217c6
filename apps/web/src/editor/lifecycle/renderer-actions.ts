import type { EditorCore } from '@/editor/core/editor-core';
import { allMediaMissing, allMediaMissingText, findMissingMedia, MEDIA_MISSING_CODE, type MissingMedia } from '@/model/timeline/missing-media';
import { normalizeExportChoice, ticksPerFrameOf } from '@/render/export/options';
import { lastFrameMediaTime, formatMediaTimecode, type FrameRate, type MediaTime } from '@/base/wasm/media-time';
import { withTimeLimit } from '@/base/utils/time-limit';

/** The machine code of an export refused because the timeline holds nothing to export. */
export const PROJECT_EMPTY_CODE = 'project_empty';
export const PROJECT_EMPTY_TEXT = 'Project is empty';

export interface ExportOptions {
  readonly format?: string;
  readonly quality?: string;
  readonly fps?: FrameRate;
  readonly includeAudio?: boolean;
  readonly [option: string]: unknown;
}

export interface ExportResult {
  readonly success: boolean;
  readonly buffer?: ArrayBuffer;
  readonly error?: string;
  readonly cancelled?: boolean;
  /** A refusal's machine code: `media_missing` when every clip's medium is gone, `project_empty` when the timeline is empty. */
  readonly code?: string;
  /** The media the clips use that the project no longer holds (a refusal, or a success that names them). */
  readonly missingMedia?: ReadonlyArray<MissingMedia>;
}

/** A rendered still, as a canvas gives it. */
export interface RenderedStill {
  toDataURL(type?: string, quality?: number): string;
  toBlob(callback: (blob: Blob | null) => void, type?: string): void;
}

/** One running export of the exporter. */
export interface ExportJob {
  readonly result: Promise<ArrayBuffer | null>;
  cancel(): void;
}

/** What the render pipeline offers the project and renderer managers. */
export interface FrameRenderer {
  /**
   * Renders the active scene at `time` into a new canvas of the project's canvas size. Once
   * `signal` aborts, nobody waits for the still any more: what the render holds (its decoders) can go.
   */
  renderStill(args: { time: MediaTime; signal?: AbortSignal }): Promise<RenderedStill | null>;
  /** Mixes the timeline's audio into one buffer; null when there is none. */
  mixAudio(): Promise<AudioBuffer | null>;
  /** Starts the exporter; progress is reported 0..1. */
  startExport(args: { options: ExportOptions; fps: FrameRate; audio: AudioBuffer | null; onProgress(progress: number): void }): ExportJob;
}

export interface SnapshotResult {
  readonly success: boolean;
  readonly error?: string;
}

export const EXPORT_CANCEL_POLL_MS = 100;
export const EXPORT_CANCELLED_MESSAGE = 'Export cancelled';
/** Export refused because the page has no frame renderer yet (the preview's GPU has not started). */
export const EXPORT_UNAVAILABLE_MESSAGE = '无法导出：画面渲染器尚未就绪';
/** A snapshot refused because this page cannot hand files to a download. */
export const DOWNLOAD_UNAVAILABLE_MESSAGE = '无法保存文件：当前窗口不支持下载';

/**
 * The longest a still (a snapshot, a card picture) may take: its decoder can stop answering without
 * an error, and the still then fails instead of waiting for ever.
 */
export const STILL_RENDER_LIMIT_MS = 15_000;

/** A still its caller let go of before it came. */
export class StillRenderCancelledError extends Error {
  constructor() {
    super('The still was no longer wanted');
    this.name = 'StillRenderCancelledError';
  }
}

/** A still that outlasted its time limit. */
export class StillRenderTimeoutError extends Error {
  constructor(readonly limitMs: number) {
    super(`画面在 ${Number((limitMs / 1000).toFixed(3))} 秒内没有渲染出来，已停止等待`);
    this.name = 'StillRenderTimeoutError';
  }
}

const UNSAFE_FILE_CHARS = /[<>:"/\\|?*]/g;

export function snapshotFileName({ projectName, timecode }: { projectName: string; timecode: string }): string {
  const safe = projectName.replace(UNSAFE_FILE_CHARS, '-').trim() || 'snapshot';
  return `${safe}-${timecode.replace(/:/g, '-')}.png`;
}

const messageOf = (error: unknown, fallback: string): string =>
  error instanceof Error && error.message ? error.message : fallback;

/** Stills and exports of the open project, over the render pipeline's `FrameRenderer`. */
export class RendererActions {
  constructor(
    private readonly editor: EditorCore,
    private renderer: FrameRenderer | null,
    private readonly platform: {
      download?(args: { blob: Blob; fileName: string }): void;
      copyImage?(blob: Blob): Promise<void>;
    } = {},
    private readonly pollMs = EXPORT_CANCEL_POLL_MS,
    private readonly stillLimitMs = STILL_RENDER_LIMIT_MS,
  ) {}

  setFrameRenderer(renderer: FrameRenderer | null): void {
    this.renderer = renderer;
  }

  /**
   * The still at `time` within `limitMs`; past it, or once `cancel` aborts, the render is let go and
   * the still fails.
   */
  private renderStillWithin(renderer: FrameRenderer, time: MediaTime, limitMs: number, cancel?: AbortSignal): Promise<RenderedStill | null> {
    const abort = new AbortController();
    const letGo = () => abort.abort();
    if (cancel?.aborted) return Promise.reject(new StillRenderCancelledError());
    let work = renderer.renderStill({ time, signal: abort.signal });
    if (cancel) {
      const cancelled = new Promise<never>((_, reject) => {
        abort.signal.addEventListener('abort', () => reject(new StillRenderCancelledError()), { once: true });
      });
      cancel.addEventListener('abort', letGo, { once: true });
      work = Promise.race([work, cancelled]).finally(() => cancel.removeEventListener('abort', letGo));
    }
    return withTimeLimit(work, limitMs, () => new StillRenderTimeoutError(limitMs), letGo);
  }

  private async captureStill(): Promise<{ blob: Blob; fileName: string }> {
    const project = this.editor.project.getActiveOrNull();
    if (!this.renderer || !project || !this.editor.renderer.getRenderTree()) throw new Error('No project or scene to capture');
    const duration = getActiveDuration(this.editor);
    if (duration <= 0) throw new Error(PROJECT_EMPTY_TEXT);
    const fps = project.settings.fps;
    const time = Math.min(this.editor.playback.getCurrentTime(), lastFrameMediaTime({ duration, fps }));
    const still = await this.renderStillWithin(this.renderer, time, this.stillLimitMs);
    const blob = still ? await new Promise<Blob | null>((resolve) => still.toBlob(resolve, 'image/png')) : null;
    if (!blob) throw new Error('Failed to create image');
    const timecode = formatMediaTimecode({ time, fps }) ?? '00-00-00-00';
    return { blob, fileName: snapshotFileName({ projectName: project.metadata.name, timecode }) };
  }

  async saveSnapshot(): Promise<SnapshotResult> {
    try {
      const { blob, fileName } = await this.captureStill();
      if (!this.platform.download) throw new Error(DOWNLOAD_UNAVAILABLE_MESSAGE);
      this.platform.download({ blob, fileName });
      return { success: true };
    } catch (error) {
      return { success: false, error: messageOf(error, 'Unknown error') };
    }
  }

  async copySnapshot(): Promise<SnapshotResult> {
    try {
      if (!this.platform.copyImage) throw new Error('Clipboard image copy is not supported in this browser');
      const { blob } = await this.captureStill();
      await this.platform.copyImage(blob);
      return { success: true };
    } catch (error) {
      return { success: false, error: messageOf(error, 'Unknown error') };
    }
  }

  canRenderThumbnail(): boolean {
    return this.renderer !== null;
  }

  /**
   * A PNG data URL of the active scene at time 0, for the projects list; fails with
   * `StillRenderTimeoutError` when the render takes longer than `limitMs`, and with
   * `StillRenderCancelledError` once `signal` aborts.
   */
  async renderThumbnail({ limitMs = this.stillLimitMs, signal }: { limitMs?: number; signal?: AbortSignal } = {}): Promise<string | null> {
    if (!this.renderer || !this.editor.project.getActiveOrNull()) return null;
    const still = await this.renderStillWithin(this.renderer, 0, limitMs, signal);
    if (signal?.aborted) throw new StillRenderCancelledError();
    return still ? still.toDataURL('image/png') : null;
  }

  async exportProject({
    options,
    onProgress,
    onCancel,
  }: {
    options: ExportOptions;
    onProgress?: (progress: number) => void;
    onCancel?: () => boolean;
  }): Promise<ExportResult> {
    let timer: ReturnType<typeof setInterval> | null = null;
    try {
      const project = this.editor.project.getActiveOrNull();
      if (!project) return { success: false, error: 'No active project' };
      if (getActiveDuration(this.editor) <= 0) return { success: false, error: PROJECT_EMPTY_TEXT, code: PROJECT_EMPTY_CODE };
      // Clips whose media are gone render as nothing: with all of them gone the file would be
      // black and silent, so it is refused; with some gone the result names them.
      const presence = findMissingMedia(this.editor.scenes.getActiveScene().tracks, this.editor.media.getAssets());
      const missingMedia = presence.missing;
      if (allMediaMissing(presence)) return { success: false, error: allMediaMissingText(missingMedia), code: MEDIA_MISSING_CODE, missingMedia };
      const named = missingMedia.length > 0 ? { missingMedia } : {};
      if (!this.renderer) return { success: false, error: EXPORT_UNAVAILABLE_MESSAGE };
      // Refused before any work: an unknown format or quality, and a rate that would never advance.
      normalizeExportChoice(options);
      const fps = options.fps ?? project.settings.fps;
      ticksPerFrameOf(fps);
      // Cancelling is watched from the start: the sound's decoding and mixing can take seconds
      // (or never end when the media framework hangs), and a cancel then stops the wait for it.
      let cancelled = false;
      let job: ReturnType<FrameRenderer['startExport']> | null = null;
      let onCancelled: () => void = () => {};
      const cancelSeen = new Promise<null>((resolve) => {
        onCancelled = () => resolve(null);
      });
      if (onCancel) {
        timer = setInterval(() => {
          if (!cancelled && onCancel()) {
            cancelled = true;
            job?.cancel();
            onCancelled();
          }
        }, this.pollMs);
      }
      let audio: AudioBuffer | null = null;
      const withAudio = options.includeAudio !== false;
      if (withAudio) {
        onProgress?.(0.05);
        audio = await Promise.race([this.renderer.mixAudio(), cancelSeen]);
      }
      if (cancelled) return { success: false, cancelled: true, error: EXPORT_CANCELLED_MESSAGE };
      job = this.renderer.startExport({
        options,
        fps,
        audio,
        onProgress: (p) => onProgress?.(withAudio ? 0.05 + 0.95 * p : p),
      });
      const buffer = await job.result;
      // The text lets callers that only read `error` see that nothing was written.
      if (cancelled) return { success: false, cancelled: true, error: EXPORT_CANCELLED_MESSAGE };
      if (!buffer) return { success: false, error: 'Export failed to produce buffer' };
      return { success: true, buffer, ...named };
    } catch (error) {
      console.error('Export failed:', error);
      return { success: false, error: messageOf(error, 'Unknown export error') };
    } finally {
      if (timer !== null) clearInterval(timer);
    }
  }
}

/** The length of the scene being edited, which is the scene that stills and exports render. */
function getActiveDuration(editor: EditorCore): MediaTime {
  return editor.timeline.getTotalDuration();
}
