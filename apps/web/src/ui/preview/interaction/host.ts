/** What the preview's controllers are given: the editor, coordinate conversion, Shift, snapping thresholds and guide lines. */
import type { EditorCore } from '@/editor/core/editor-core';
import type { ElementIntent, PreviewSession, SessionEnd } from '@/editor/core/preview-session';
import { imageSources } from '@/render/rendering/image-sources';
import type { ElementRef } from '@/model/timeline/types';
import { getVisibleElementsWithBounds, type ElementWithBounds, type StickerSizeLookup } from '../../../model/preview-geometry/element-bounds';
import type { SnapLine } from '../../../model/preview-geometry/snapping';

export interface Point {
  readonly x: number;
  readonly y: number;
}

export interface PointerInput {
  readonly pointerId: number;
  readonly clientX: number;
  readonly clientY: number;
  readonly button: number;
  /** The element that captures the pointer for the gesture. */
  readonly target?: Element | null;
}

export interface PreviewInteractionHost {
  readonly editor: EditorCore;
  /** A screen point in canvas pixels; null when there is no viewport. */
  toCanvas(args: { clientX: number; clientY: number }): Point | null;
  isShiftHeld(): boolean;
  /** The snap threshold (8 screen pixels) in canvas pixels at the current zoom. */
  snapThreshold(): { x: number; y: number };
  /** Screen pixels per canvas pixel. */
  displayScale(): number;
  setSnapLines(lines: ReadonlyArray<SnapLine>): void;
  stickerSize?: StickerSizeLookup;
}

export const pageStickerSize: StickerSizeLookup = (stickerId) => imageSources.peekStickerSize(stickerId);

/** The visual elements at the playhead with their bounds, from the previewed tracks when a gesture is open. */
export function sceneElements(editor: EditorCore, stickerSize: StickerSizeLookup | undefined = pageStickerSize, { committed = false } = {}): ElementWithBounds[] {
  const tracks = committed ? editor.scenes.getActiveSceneOrNull()?.tracks : editor.timeline.getPreviewTracks();
  const canvasSize = editor.project.getActiveOrNull()?.settings.canvasSize;
  if (!tracks || !canvasSize) return [];
  return getVisibleElementsWithBounds({ tracks, currentTime: editor.playback.getCurrentTime(), canvasSize, mediaAssets: editor.media.getAssets(), stickerSize });
}

export function canvasSizeOf(editor: EditorCore): { width: number; height: number } {
  return editor.project.getActiveOrNull()?.settings.canvasSize ?? { width: 0, height: 0 };
}

export const sameRef = (a: ElementRef, b: ElementRef): boolean => a.trackId === b.trackId && a.elementId === b.elementId;

export function capture(input: PointerInput): void {
  try {
    input.target?.setPointerCapture?.(input.pointerId);
  } catch {
    // A pointer that is already gone cannot be captured.
  }
}

export function release(target: Element | null | undefined, pointerId: number): void {
  try {
    if (target?.hasPointerCapture?.(pointerId)) target.releasePointerCapture(pointerId);
  } catch {
    // Already released.
  }
}

/** One step of the person's: each element change applied to the element as committed now (one missing is skipped). */
export function writeElementChanges(editor: EditorCore, changes: ReadonlyArray<ElementIntent>): void {
  const pairs = editor.timeline.getElementsWithTracks({ elements: changes.map(({ trackId, elementId }) => ({ trackId, elementId })) });
  const updates = changes.flatMap(({ trackId, elementId, patch }) => {
    const element = pairs.find((p) => p.track.id === trackId && p.element.id === elementId)?.element;
    const members = element && (typeof patch === 'function' ? patch(element) : patch);
    return members ? [{ trackId, elementId, patch: members }] : [];
  });
  if (updates.length > 0) editor.timeline.updateElements({ updates });
}

/**
 * What every preview gesture does around its drag: a gesture session at the editor's gate from the
 * press (`arm`) to its end, through which alone the drag shows its change; the release writes the
 * change against what is committed then. However the session ends (released, Escape, the gate, a
 * lost window, the layer going away) the controller hears it first (`onEnd`), then the guide lines
 * are cleared and the pointer let go.
 */
export class PreviewGesturePlumbing {
  private session: PreviewSession | null = null;

  constructor(
    private readonly host: PreviewInteractionHost,
    private readonly onEnd: (how: SessionEnd) => void,
  ) {}

  /** Opens the gesture's session at its press (once: a session still open is kept). */
  arm(input: PointerInput): void {
    if (this.session?.isOpen()) return;
    const target = input.target ?? null;
    const { pointerId } = input;
    const session = this.host.editor.interaction.openSession({
      kind: 'gesture',
      onEnd: (how) => {
        if (this.session === session) this.session = null;
        this.onEnd(how);
        this.host.setSnapLines([]);
        release(target, pointerId);
      },
    });
    this.session = session;
  }

  /** Shows these element changes, as functions of the elements as committed, over the timeline. */
  preview(changes: ReadonlyArray<ElementIntent>): void {
    this.session?.preview({ elements: changes });
  }

  /** Ends the gesture, `apply` writing its step against what is committed now (nothing without it). */
  release(apply: () => void = () => {}): void {
    this.session?.release(apply);
  }

  cancel(): void {
    this.session?.cancel();
  }
}
