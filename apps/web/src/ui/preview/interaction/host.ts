/** What the preview's controllers are given: the editor, coordinate conversion, Shift, snapping thresholds and guide lines. */
import type { EditorCore } from '@/editor/core/editor-core';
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

/**
 * What every preview gesture does around its drag: registers its canceller on the editor, commits
 * the previewed change as one undoable edit, and at its end unregisters the canceller, clears the
 * guide lines and releases the pointer.
 */
export class PreviewGesturePlumbing {
  private unregister: (() => void) | null = null;

  constructor(
    private readonly host: PreviewInteractionHost,
    private readonly cancel: () => void,
  ) {}

  /** Registers the gesture's canceller (Escape); once per gesture. */
  arm(): void {
    this.unregister ??= this.host.editor.interaction.registerCanceller({ fn: this.cancel });
  }

  /** The previewed change, if any, becomes one undoable edit. */
  commit(): void {
    const { timeline } = this.host.editor;
    if (timeline.isPreviewActive()) timeline.commitPreview();
  }

  end(target: Element | null | undefined, pointerId: number | undefined): void {
    this.unregister?.();
    this.unregister = null;
    this.host.setSnapLines([]);
    if (pointerId !== undefined) release(target, pointerId);
  }
}
