import type { SelectedKeyframeRef } from '@/model/animation/types';
import type { ElementRef } from '@/model/timeline/types';

export interface SelectedMaskPointSelection {
  readonly trackId: string;
  readonly elementId: string;
  readonly maskId: string;
  readonly pointIds: ReadonlyArray<string>;
}

export interface EditorSelectionSnapshot {
  readonly selectedElements: ReadonlyArray<ElementRef>;
  readonly selectedKeyframes: ReadonlyArray<SelectedKeyframeRef>;
  readonly keyframeSelectionAnchor: SelectedKeyframeRef | null;
  readonly selectedMaskPoints: SelectedMaskPointSelection | null;
}

export type EditorSelectionPatch = Partial<EditorSelectionSnapshot>;

export type EditorSelectionKind = 'mask-points' | 'keyframes' | 'elements';
