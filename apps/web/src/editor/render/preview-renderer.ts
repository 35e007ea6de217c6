/** The preview's renderer: it keeps the preview's render tree current and draws it at the playhead on the editor's frames. */
import type { EditorCore } from '@/editor/core/editor-core';
import { Emitter } from '@/editor/core/emitter';
import type { FrameTick } from '@/editor/managers/frame-loop';
import { getGpuGeneration, isGpuAvailable, recoverGpuRenderer } from '@/base/wasm/gpu-renderer';
import { TICKS_PER_SECOND } from '@/base/wasm/media-time';
import { CanvasRenderer, ensureGpuReady, getWasmCompositor } from '@/render/rendering/canvas-renderer';
import { prepareUpcomingVideo } from '@/render/rendering/resolve';
import type { RootNode } from '@/render/rendering/scene';
import { videoCache } from '@/render/rendering/video-cache';
import { createLoadingGate, createRenderLatency, isPictureStale, playingDrawSize, previewFrameIndex, shouldStartRender, type PreviewFrameState } from './frame-choice';
import { buildEditorScene } from './page-frame-renderer';

/**
 * What the preview panel shows: whether any picture has been drawn, and whether the one there is not
 * yet the current frame (loading: the panel marks the picture as not the one asked for).
 */
export interface PreviewPictureStatus {
  readonly hasPicture: boolean;
  readonly loading: boolean;
}

/** How far ahead of a playing playhead the next clip's media is opened and its first picture decoded (ticks). */
const PREPARE_AHEAD = 2 * TICKS_PER_SECOND;

/** Frames a playing picture may trail the playhead before the panel calls it loading. */
const PLAYING_TOLERANCE_FRAMES = 2;

/** After a lost GPU context the preview asks for a new one after the first wait, and after each failed ask after the next (the last repeating). */
const GPU_RECOVERY_WAITS_MS = [100, 250, 500, 1000, 2000, 4000, 8000];

/**
 * What a new tree depends on, as the preview shows it (the open preview sessions' tracks and
 * background over what is committed); the model is immutable, so identity tells a change.
 */
function treeInputs(editor: EditorCore) {
  const settings = editor.project.getPreviewSettings();
  return [
    editor.timeline.getPreviewTracks?.() ?? editor.scenes.getActiveSceneOrNull()?.tracks ?? null,
    editor.media.getAssets(),
    settings?.background ?? null,
    settings?.canvasSize ?? null,
  ] as const;
}

/**
 * Rebuilds the preview tree (`editor.renderer`'s) whenever the tracks, media, background or canvas
 * size change, and renders it at the playhead whenever the picture on the compositor canvas is not
 * the preview's own picture of that frame (a new frame, a new tree, or another renderer drew in
 * between), never two at once; frames it cannot keep up with are dropped. The compositor's canvas
 * is mounted into the element `host` answers, whose `data-frame-time` names the time of the picture
 * on it. `dispose()` stops all of it; a render still in flight then tells nobody.
 */
export class PreviewRenderer extends Emitter {
  private status: PreviewPictureStatus = { hasPicture: false, loading: false };
  private readonly disposers: Array<() => void> = [];
  private disposed = false;
  private skipFirst = true;
  private readonly state: PreviewFrameState = { shown: null, attempt: null, inFlight: false };
  private gpuGeneration = getGpuGeneration();
  private renderer: CanvasRenderer | null = null;
  private rendererKey = '';
  private ready = false;
  private drawn = false;
  private drawKey = '';
  private readonly gate = createLoadingGate();
  private readonly latency = createRenderLatency();
  // A seek took the playhead off the frame of the picture shown; cleared once the picture is the playhead's.
  private seekedAway = false;
  // Asking for a new GPU context after a loss: the next ask's time and how many asks failed.
  private recovery: { at: number; failures: number; running: boolean } | null = null;

  constructor(
    private readonly editor: EditorCore,
    private readonly host: () => HTMLElement | null,
  ) {
    super();
    this.watchTree();
    ensureGpuReady()
      .then(() => {
        this.ready = true;
        editor.renderer.setDegraded(!isGpuAvailable());
      })
      .catch((error: unknown) => {
        console.error('Preview renderer unavailable:', error);
        editor.renderer.setDegraded(true);
      });
    // The editor's frame loop runs the playback clock before this, so each frame renders the playhead of that frame.
    this.disposers.push(editor.frames.on('frame', (tick) => this.tick(tick)));
    this.disposers.push(editor.playback.onSeek((time) => this.seeked(time)));
  }

  getStatus(): PreviewPictureStatus {
    return this.status;
  }

  dispose(): void {
    this.disposed = true;
    for (const dispose of this.disposers.splice(0)) dispose();
  }

  /**
   * The loading state is written on the scene element (`data-loading`) at once, in the same task as
   * the change (a seek's key press, say), so the mark is painted with the new timecode and never a
   * frame after it; the panel's listeners hear of it too.
   */
  private setStatus(patch: Partial<PreviewPictureStatus>): void {
    if (this.disposed) return;
    const next = { ...this.status, ...patch };
    const changed = next.hasPicture !== this.status.hasPicture || next.loading !== this.status.loading;
    this.status = next;
    // Written also when unchanged: the scene element may be new.
    this.markHost();
    if (changed) this.notify();
  }

  private markHost(): void {
    const host = this.host();
    const loading = String(this.status.loading);
    if (host && host.dataset.loading !== loading) host.dataset.loading = loading;
  }

  /**
   * After a seek to a frame other than the one on the canvas, whatever moved the playhead (a click
   * or a drag on the ruler, a key, a typed time, an agent), that picture is another time's: it is
   * marked at once, in the seek's own task, so the new timecode never shows over it undimmed, and
   * stays marked until the playhead's own picture replaces it.
   */
  private seeked(time: number): void {
    const settings = this.editor.project.getActiveOrNull()?.settings;
    if (this.disposed || !settings) return;
    const { index } = previewFrameIndex({ playhead: time, lastFrameTime: this.editor.timeline.getLastFrameTime(), fps: settings.fps });
    const shown = this.state.shown;
    const tolerance = this.editor.playback.getIsPlaying() ? PLAYING_TOLERANCE_FRAMES : 0;
    if (shown && Math.abs(shown.index - index) <= tolerance) return;
    this.seekedAway = true;
    this.setStatus({ loading: true });
  }

  private watchTree(): void {
    const { editor } = this;
    let last: ReturnType<typeof treeInputs> | null = null;
    const update = () => {
      const inputs = treeInputs(editor);
      if (last && inputs.every((v, i) => v === last![i])) return;
      last = inputs;
      const [tracks, , background] = inputs;
      editor.renderer.setRenderTree({ renderTree: buildEditorScene(editor, { isPreview: true, tracks, background }) });
    };
    update();
    this.disposers.push(editor.timeline.subscribe(update), editor.scenes.subscribe(update), editor.media.subscribe(update), editor.project.subscribe(update));
  }

  /** The canvas renderer for the project's size and rate, made anew when either changes. */
  private rendererFor(): CanvasRenderer | null {
    const settings = this.editor.project.getActiveOrNull()?.settings;
    if (!settings) return null;
    const key = `${settings.canvasSize.width}x${settings.canvasSize.height}@${settings.fps.numerator}/${settings.fps.denominator}`;
    if (!this.renderer || key !== this.rendererKey) {
      this.renderer = new CanvasRenderer(settings.canvasSize.width, settings.canvasSize.height, settings.fps);
      this.rendererKey = key;
      this.drawKey = '';
      this.state.shown = null;
      this.state.attempt = null;
    }
    return this.renderer;
  }

  /**
   * A lost context the browser does not give back (it need not) would leave the preview blank until
   * something else asked for the GPU: the preview asks for a new context itself, soon after the
   * loss and then less and less often while that fails. The picture comes back on the new canvas.
   */
  private recoverGpu(): void {
    const now = performance.now();
    const waits = GPU_RECOVERY_WAITS_MS;
    if (!this.recovery) this.recovery = { at: now + waits[0], failures: 0, running: false };
    const recovery = this.recovery;
    if (recovery.running || now < recovery.at) return;
    const start = recoverGpuRenderer();
    if (!start) return;
    recovery.running = true;
    void start.then(() => {
      recovery.running = false;
      if (isGpuAvailable()) return;
      recovery.failures += 1;
      recovery.at = performance.now() + waits[Math.min(recovery.failures, waits.length - 1)];
    });
  }

  private async mount(r: CanvasRenderer): Promise<void> {
    const canvas = await r.getOutputCanvas();
    const host = this.host();
    if (host && canvas.parentElement !== host) host.replaceChildren(canvas);
  }

  private tick({ fromDisplay }: FrameTick): void {
    if (!fromDisplay) return;
    if (this.skipFirst) {
      this.skipFirst = false;
      return;
    }
    if (!this.ready) return;
    if (!isGpuAvailable()) {
      this.recoverGpu();
      return;
    }
    this.recovery = null;
    const { editor, state, latency } = this;
    const tree = editor.renderer.getRenderTree() as RootNode | null;
    const settings = editor.project.getActiveOrNull()?.settings;
    const r = this.rendererFor();
    if (!tree || !settings || !r) return;
    const playing = editor.playback.getIsPlaying();
    // While playing, the frame the playhead reaches once this render is on screen.
    const lead = playing ? Math.round((latency.get() / 1000) * TICKS_PER_SECOND) : 0;
    const frameAt = (playhead: number) => previewFrameIndex({ playhead, lastFrameTime: editor.timeline.getLastFrameTime(), fps: settings.fps });
    const playhead = editor.playback.getCurrentTime();
    if (playing) prepareUpcomingVideo({ node: tree, t: playhead + lead, ahead: PREPARE_AHEAD, cache: videoCache });
    else videoCache.releasePrepared();
    const { time, index } = frameAt(playhead + lead);
    const compositor = getWasmCompositor();
    const now = performance.now();
    const host = this.host();
    const generation = getGpuGeneration();
    if (host && !state.inFlight && ((state.shown && !host.querySelector('canvas')) || generation !== this.gpuGeneration)) {
      // A new scene element, or a GPU restored after a loss on a new canvas: draw again and mount the canvas.
      this.gpuGeneration = generation;
      state.shown = null;
      state.attempt = null;
    }
    if (!state.inFlight) {
      // Playing pictures are drawn at the size they are shown; paused ones at the project's size.
      const size = playing && host ? playingDrawSize({ canvasWidth: r.width, canvasHeight: r.height, shownWidth: host.clientWidth, shownHeight: host.clientHeight, pixelRatio: window.devicePixelRatio }) : null;
      const key = size ? `${size.width}x${size.height}` : '';
      if (key !== this.drawKey) {
        this.drawKey = key;
        r.setDrawSize(size);
      }
    }
    const wanted = { index, tree, size: this.drawKey };
    // The last playing picture stays up undimmed after a pause, within the playing tolerance, until
    // the paused frame drawn at full size replaces it.
    const tolerance = playing || (state.shown?.size ?? '') !== '' ? PLAYING_TOLERANCE_FRAMES : 0;
    // Whether the picture is behind is a question of the playhead itself, not of the frame rendered ahead.
    const current = lead === 0 ? wanted : { index: frameAt(playhead).index, tree };
    const stale = isPictureStale(state, current, compositor.lastFrame, tolerance);
    if (!stale) this.seekedAway = false;
    // Until its first picture the panel has nothing else to show, and after a seek the picture is
    // another time's: it says it is loading at once. Otherwise (an edit, playing) after the delay.
    this.setStatus({ loading: this.gate(stale, now) || (stale && (!this.drawn || this.seekedAway)) });
    if (!shouldStartRender(state, wanted, compositor.lastFrame, r, now)) return;
    state.attempt = { ...wanted, serial: compositor.lastFrame.serial };
    state.inFlight = true;
    const started = performance.now();
    void (async () => {
      try {
        await r.render({ node: tree, time });
        // Mounted with its picture, in the same task: the scene never shows the canvas empty.
        await this.mount(r);
        if (playing && editor.playback.getIsPlaying()) latency.record(performance.now() - started);
        state.shown = { ...wanted, serial: compositor.lastFrame.serial };
        this.drawn = true;
        // The loading state goes with the picture that ends it, not a display frame later.
        const playheadNow = frameAt(editor.playback.getCurrentTime()).index;
        const treeNow = (editor.renderer.getRenderTree() as RootNode | null) ?? tree;
        const staleNow = isPictureStale(state, { index: playheadNow, tree: treeNow }, compositor.lastFrame, tolerance);
        if (!staleNow) this.seekedAway = false;
        const loading = staleNow ? this.status.loading : false;
        const shownOn = this.host();
        if (shownOn) shownOn.dataset.frameTime = String(time);
        this.setStatus({ hasPicture: true, loading });
      } catch (error) {
        console.warn('Preview frame failed:', error);
      } finally {
        state.inFlight = false;
      }
    })();
  }
}
