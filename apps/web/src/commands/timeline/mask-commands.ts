import { isMaskableElement, type Mask, type TimelineElement } from '@/timeline/types';
import { findElementInSceneTracks, updateElementInSceneTracks } from '@/timeline/queries';
import { generateUUID } from '@/utils/uuid';
import type { CommandResult } from '../command';
import { ElementEditCommand, TracksCommand, writeTracks } from '../helpers';
import type { CommandEditor } from '../command-editor';

import type { FreeformPathPoint } from '@/masks/types';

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

const readPath = (mask: Mask): FreeformPathPoint[] => (Array.isArray(mask.params.path) ? (mask.params.path as FreeformPathPoint[]) : []);
const num = (value: unknown, fallback: number) => (typeof value === 'number' && Number.isFinite(value) ? value : fallback);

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

  protected applyEdit(editor: CommandEditor): boolean {
    const tracks = this.captureTracks(editor);
    const element = findElementInSceneTracks({ tracks, trackId: this.ref.trackId, elementId: this.ref.elementId });
    if (!element) return false;
    const next = editMask(element, this.ref.maskId, (mask) => (mask.type === 'freeform' ? (this.editPath(mask) ?? mask) : mask));
    if (next === element) return false;
    writeTracks(editor, updateElementInSceneTracks({ tracks, trackId: this.ref.trackId, elementId: this.ref.elementId, update: () => next }));
    return true;
  }
}

export class DeleteFreeformPathMaskPointsCommand extends FreeformMaskCommand {
  constructor(private readonly args: MaskRef & { pointIds: ReadonlyArray<string> }) {
    super(args);
  }

  protected editPath(mask: Mask): Mask | null {
    const ids = new Set(this.args.pointIds);
    const path = readPath(mask);
    const remaining = path.filter((p) => !ids.has(p.id));
    if (remaining.length === path.length) return null;
    return { ...mask, params: { ...mask.params, path: remaining, closed: mask.params.closed === true && remaining.length >= 3 } };
  }

  execute(editor: CommandEditor): CommandResult | void {
    if (this.applyEdit(editor)) return { selection: { selectedMaskPoints: null } };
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
    const path = readPath(mask);
    const closed = mask.params.closed === true;
    const segments = closed ? path.length : path.length - 1;
    const i = this.args.segmentIndex;
    if (!Number.isInteger(i) || i < 0 || i >= segments) return null;
    const { bounds, canvasPoint } = this.args;
    const scale = num(mask.params.scale, 1);
    const width = bounds.width * scale;
    const height = bounds.height * scale;
    if (width === 0 || height === 0) return null;
    const centreX = bounds.cx + num(mask.params.centerX, 0) * bounds.width;
    const centreY = bounds.cy + num(mask.params.centerY, 0) * bounds.height;
    const angle = (-num(mask.params.rotation, 0) * Math.PI) / 180;
    const dx = canvasPoint.x - centreX;
    const dy = canvasPoint.y - centreY;
    const point: FreeformPathPoint = {
      id: this.pointId,
      x: (dx * Math.cos(angle) - dy * Math.sin(angle)) / width,
      y: (dx * Math.sin(angle) + dy * Math.cos(angle)) / height,
      inX: 0,
      inY: 0,
      outX: 0,
      outY: 0,
    };
    const next = [...path];
    next.splice(i + 1, 0, point);
    return { ...mask, params: { ...mask.params, path: next } };
  }

  execute(editor: CommandEditor): CommandResult | void {
    if (!this.applyEdit(editor)) return;
    const { trackId, elementId, maskId } = this.ref;
    return { selection: { selectedMaskPoints: { trackId, elementId, maskId, pointIds: [this.pointId] }, selectedKeyframes: [], keyframeSelectionAnchor: null } };
  }
}
