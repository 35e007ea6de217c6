import { isMaskableElement, type Mask, type SceneTracks, type TimelineElement } from '@/model/timeline/types';
import { findElementInSceneTracks, updateElementInSceneTracks } from '@/model/timeline/queries';
import { generateUUID } from '@/base/utils/uuid';
import type { CommandResult } from '../command';
import { ElementEditCommand, TracksCommand } from '../helpers';
import type { CommandEditor } from '../command-editor';

import { deleteFreeformPoints, insertFreeformPointOnSegment } from '@/model/masks/freeform-edit';
import type { FreeformPathPoint } from '@/model/masks/types';

export type { FreeformPathPoint };

/** Canvas-space bounds of an element: centre, size and rotation in degrees. */
export interface MaskElementBounds {
  readonly cx: number;
  readonly cy: number;
  readonly width: number;
  readonly height: number;
  readonly rotation?: number;
}

interface MaskRef {
  trackId: string;
  elementId: string;
  maskId: string;
}

function editMask(element: TimelineElement, maskId: string, edit: (mask: Mask) => Mask | null): TimelineElement {
  if (!isMaskableElement(element)) return element;
  const masks = element.masks ?? [];
  const index = masks.findIndex((m) => m.id === maskId);
  if (index < 0) return element;
  const next = edit(masks[index]);
  if (next === masks[index]) return element;
  return { ...element, masks: next === null ? masks.filter((_, i) => i !== index) : masks.map((m, i) => (i === index ? next : m)) } as TimelineElement;
}


export class RemoveMaskCommand extends ElementEditCommand {
  private readonly maskId: string;
  constructor(args: MaskRef) {
    super(args.trackId, args.elementId);
    this.maskId = args.maskId;
  }
  protected edit(element: TimelineElement): TimelineElement {
    return editMask(element, this.maskId, () => null);
  }
}

export class ToggleMaskInvertedCommand extends ElementEditCommand {
  private readonly maskId: string;
  constructor(args: MaskRef) {
    super(args.trackId, args.elementId);
    this.maskId = args.maskId;
  }
  protected edit(element: TimelineElement): TimelineElement {
    return editMask(element, this.maskId, (mask) => ({ ...mask, params: { ...mask.params, inverted: mask.params.inverted !== true } }));
  }
}

/** Edits one freeform mask; writes nothing when the edit changed nothing. */
abstract class FreeformMaskCommand extends TracksCommand {
  constructor(protected readonly ref: MaskRef) {
    super();
  }

  protected abstract editPath(mask: Mask): Mask | null;

  /** The next tracks, or null when the edit changed nothing. */
  protected applyEdit(editor: CommandEditor): SceneTracks | null {
    const tracks = this.captureTracks(editor);
    const element = findElementInSceneTracks({ tracks, trackId: this.ref.trackId, elementId: this.ref.elementId });
    if (!element) return null;
    const next = editMask(element, this.ref.maskId, (mask) => (mask.type === 'freeform' ? (this.editPath(mask) ?? mask) : mask));
    if (next === element) return null;
    return updateElementInSceneTracks({ tracks, trackId: this.ref.trackId, elementId: this.ref.elementId, update: () => next });
  }
}

export class DeleteFreeformPathMaskPointsCommand extends FreeformMaskCommand {
  constructor(private readonly args: MaskRef & { pointIds: ReadonlyArray<string> }) {
    super(args);
  }

  protected editPath(mask: Mask): Mask | null {
    const params = deleteFreeformPoints(mask.params, this.args.pointIds);
    return params ? { ...mask, params } : null;
  }

  execute(editor: CommandEditor): CommandResult | void {
    const tracks = this.applyEdit(editor);
    if (tracks) return { tracks, selection: { selectedMaskPoints: null } };
  }
}

export class InsertFreeformPathMaskPointCommand extends FreeformMaskCommand {
  private readonly pointId = generateUUID();

  constructor(
    private readonly args: MaskRef & { segmentIndex: number; canvasPoint: { x: number; y: number }; bounds: MaskElementBounds },
  ) {
    super(args);
  }

  getPointId(): string {
    return this.pointId;
  }

  protected editPath(mask: Mask): Mask | null {
    const params = insertFreeformPointOnSegment(mask.params, this.args.bounds, this.args.segmentIndex, this.args.canvasPoint, this.pointId);
    return params ? { ...mask, params } : null;
  }

  execute(editor: CommandEditor): CommandResult | void {
    const tracks = this.applyEdit(editor);
    if (!tracks) return;
    const { trackId, elementId, maskId } = this.ref;
    return { tracks, selection: { selectedMaskPoints: { trackId, elementId, maskId, pointIds: [this.pointId] }, selectedKeyframes: [], keyframeSelectionAnchor: null } };
  }
}
