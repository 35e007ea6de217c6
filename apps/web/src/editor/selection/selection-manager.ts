import type { SelectedKeyframeRef } from '@/model/animation/types';
import type { ElementRef } from '@/model/timeline/types';
import { Emitter } from '@/editor/core/emitter';
import type {
  EditorSelectionKind,
  EditorSelectionPatch,
  EditorSelectionSnapshot,
  SelectedMaskPointSelection,
} from './types';

const copyMaskPoints = (selection: SelectedMaskPointSelection | null): SelectedMaskPointSelection | null =>
  selection ? { ...selection, pointIds: [...selection.pointIds] } : null;

/** The editor selection: elements, keyframes, or the points of one freeform mask. */
export class SelectionManager extends Emitter {
  private selectedElements: ElementRef[] = [];
  private selectedKeyframes: SelectedKeyframeRef[] = [];
  private keyframeSelectionAnchor: SelectedKeyframeRef | null = null;
  private selectedMaskPoints: SelectedMaskPointSelection | null = null;

  getSelectedElements(): ReadonlyArray<ElementRef> {
    return this.selectedElements;
  }
  getSelectedKeyframes(): ReadonlyArray<SelectedKeyframeRef> {
    return this.selectedKeyframes;
  }
  getKeyframeSelectionAnchor(): SelectedKeyframeRef | null {
    return this.keyframeSelectionAnchor;
  }
  getSelectedMaskPointSelection(): SelectedMaskPointSelection | null {
    return this.selectedMaskPoints;
  }

  getActiveSelectionKind(): EditorSelectionKind | null {
    if (this.selectedMaskPoints && this.selectedMaskPoints.pointIds.length > 0) return 'mask-points';
    if (this.selectedKeyframes.length > 0) return 'keyframes';
    if (this.selectedElements.length > 0) return 'elements';
    return null;
  }

  getSnapshot(): EditorSelectionSnapshot {
    return {
      selectedElements: [...this.selectedElements],
      selectedKeyframes: [...this.selectedKeyframes],
      keyframeSelectionAnchor: this.keyframeSelectionAnchor,
      selectedMaskPoints: copyMaskPoints(this.selectedMaskPoints),
    };
  }

  setSelectedElements({ elements }: { elements: ReadonlyArray<ElementRef> }): void {
    this.selectedElements = [...elements];
    this.selectedKeyframes = [];
    this.keyframeSelectionAnchor = null;
    this.selectedMaskPoints = null;
    this.notify();
  }

  setSelectedKeyframes(args: { keyframes: ReadonlyArray<SelectedKeyframeRef>; anchorKeyframe?: SelectedKeyframeRef | null }): void {
    this.selectedKeyframes = [...args.keyframes];
    if ('anchorKeyframe' in args && args.anchorKeyframe !== undefined) this.keyframeSelectionAnchor = args.anchorKeyframe;
    else if (args.keyframes.length === 0) this.keyframeSelectionAnchor = null;
    this.selectedMaskPoints = null;
    this.notify();
  }

  setSelectedMaskPoints({ selection }: { selection: SelectedMaskPointSelection | null }): void {
    this.selectedMaskPoints = selection && selection.pointIds.length > 0 ? copyMaskPoints(selection) : null;
    this.selectedKeyframes = [];
    this.keyframeSelectionAnchor = null;
    this.notify();
  }

  clearSelection(): void {
    this.selectedElements = [];
    this.selectedKeyframes = [];
    this.keyframeSelectionAnchor = null;
    this.selectedMaskPoints = null;
    this.notify();
  }

  clearKeyframeSelection(): void {
    this.selectedKeyframes = [];
    this.keyframeSelectionAnchor = null;
    this.notify();
  }

  clearMaskPointSelection(): void {
    if (!this.selectedMaskPoints) return;
    this.selectedMaskPoints = null;
    this.notify();
  }

  /** Clears only the most specific non-empty kind; false when nothing was selected. */
  clearMostSpecificSelection(): boolean {
    switch (this.getActiveSelectionKind()) {
      case 'mask-points':
        this.clearMaskPointSelection();
        return true;
      case 'keyframes':
        this.clearKeyframeSelection();
        return true;
      case 'elements':
        this.selectedElements = [];
        this.notify();
        return true;
      default:
        return false;
    }
  }

  applySelectionPatch({ patch }: { patch: EditorSelectionPatch }): EditorSelectionSnapshot {
    if (patch.selectedElements !== undefined) this.selectedElements = [...patch.selectedElements];
    if (patch.selectedKeyframes !== undefined) this.selectedKeyframes = [...patch.selectedKeyframes];
    if (patch.keyframeSelectionAnchor !== undefined) this.keyframeSelectionAnchor = patch.keyframeSelectionAnchor;
    if (patch.selectedMaskPoints !== undefined) this.selectedMaskPoints = copyMaskPoints(patch.selectedMaskPoints);
    this.notify();
    return this.getSnapshot();
  }

  restoreSnapshot({ snapshot }: { snapshot: EditorSelectionSnapshot }): void {
    this.selectedElements = [...snapshot.selectedElements];
    this.selectedKeyframes = [...snapshot.selectedKeyframes];
    this.keyframeSelectionAnchor = snapshot.keyframeSelectionAnchor;
    this.selectedMaskPoints = copyMaskPoints(snapshot.selectedMaskPoints);
    this.notify();
  }
}
