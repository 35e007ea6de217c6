import type { AnimationInterpolation, CurveHandle, ScalarSegmentType, SelectedKeyframeRef, TangentMode } from '@/model/animation/types';
import type { Command } from '@/editor/commands/command';
import type { EditorCore } from '@/editor/core/editor-core';
import type { CreateTimelineElement, ElementRef, TrackType } from '@/model/timeline/types';
import type { MediaTime } from '@/base/wasm/media-time';

export interface ElementClipboardItem {
  readonly trackId: string;
  readonly trackType: TrackType;
  readonly element: CreateTimelineElement;
}

export interface KeyframeClipboardCurvePatch {
  readonly componentKey: string;
  readonly patch: {
    readonly leftHandle: CurveHandle | null;
    readonly rightHandle: CurveHandle | null;
    readonly segmentToNext?: ScalarSegmentType;
    readonly tangentMode?: TangentMode;
  };
}

export interface KeyframeClipboardItem {
  readonly propertyPath: string;
  readonly timeOffset: MediaTime;
  readonly value: unknown;
  readonly interpolation: AnimationInterpolation;
  readonly curvePatches: ReadonlyArray<KeyframeClipboardCurvePatch>;
}

export type ClipboardEntry =
  | { readonly type: 'elements'; readonly items: ReadonlyArray<ElementClipboardItem> }
  | { readonly type: 'keyframes'; readonly sourceElement: ElementRef; readonly items: ReadonlyArray<KeyframeClipboardItem> };

export interface CopyContext {
  readonly editor: EditorCore;
  readonly selectedElements: ReadonlyArray<ElementRef>;
  readonly selectedKeyframes: ReadonlyArray<SelectedKeyframeRef>;
}

export interface PasteContext extends CopyContext {
  readonly time: MediaTime;
}

export interface ClipboardHandler<E extends ClipboardEntry> {
  canCopy(context: CopyContext): boolean;
  copy(context: CopyContext): E | null;
  paste(args: { entry: E; context: PasteContext }): Command | null;
}
