import { cloneAnimations } from '@/model/animation/edit';
import { floatToFrameRate } from '@/base/fps/utils';
import { DEFAULT_NEW_ELEMENT_DURATION } from '@/model/params/defaults';
import {
  applyPlacement,
  getHighestInsertIndexForTrack,
  insertTrackAtDisplayIndex,
  replaceTrack,
  resolveTrackPlacement,
  type PlacementResult,
} from '@/model/timeline/placement';
import {
  findElementInSceneTracks,
  findTrackInSceneTracks,
  getTracksInDisplayOrder,

  updateElementInSceneTracks,
  validateElementTrackCompatibility,
} from '@/model/timeline/queries';
import { buildEmptyTrack } from '@/model/timeline/builders';
import { splitElement } from '@/model/timeline/split';
import type { PlannedElementMove, PlannedTrackCreation } from '@/model/timeline/group-move';
import type {
  CreateTimelineElement,
  ElementRef,
  SceneTracks,
  TimelineElement,
  TimelineTrack,
  TrackType,
} from '@/model/timeline/types';
import { requiresMediaId } from '@/model/timeline/types';
import { applyElementUpdate, type ElementPatch } from '@/model/timeline/update-pipeline';
import { deepFreeze } from '@/base/utils/freeze';
import { generateUUID } from '@/base/utils/uuid';
import { roundMediaTime, type MediaTime } from '@/base/wasm/media-time';
import { CLEAR_SELECTION_RESULT, createElementSelectionResult, type CommandResult, type SettingsChange } from '../command';
import { IdMakingTracksCommand, TracksCommand } from '../helpers';
import { mergedSettings } from '../project/update-project-settings';
import type { CommandEditor } from '../command-editor';
import { featureKinds } from '@/model/params/feature-kinds';

export type InsertPlacement =
  | { readonly mode: 'explicit'; readonly trackId: string }
  | { readonly mode: 'auto'; readonly trackType?: TrackType; readonly insertIndex?: number };

type ElementInput = CreateTimelineElement & Partial<Pick<TimelineElement, 'duration' | 'trimStart' | 'trimEnd'>>;

/** Why a new element cannot go on the timeline as it is, or null when it can. */
export function validateNewElement(element: ElementInput): string | null {
  const record = element as unknown as Record<string, unknown>;
  if (requiresMediaId(element) && !record.mediaId) return 'Element requires mediaId';
  if (element.type === 'audio' && element.sourceType === 'library' && !element.sourceUrl) {
    return 'Library audio element must have sourceUrl';
  }
  if (element.type === 'sticker' && !element.stickerId) return 'Sticker element must have stickerId';
  if (element.type === 'graphic') {
    if (!element.definitionId || !featureKinds().graphics.has(element.definitionId)) return 'Graphic element must have a valid definitionId';
  }
  if (element.type === 'text') {
    const content = element.params?.content;
    if (typeof content !== 'string' || content.length === 0) return 'Text element must have content';
  }
  if (element.type === 'effect' && !element.effectType) return 'Effect element must have effectType';
  return null;
}

const hasAnyElement = (tracks: SceneTracks) => getTracksInDisplayOrder(tracks).some((t) => t.elements.length > 0);

export class InsertElementCommand extends IdMakingTracksCommand {
  private readonly elementId = generateUUID();
  private targetTrackId: string | null = null;
  /** The settings the insert replaced when it set the canvas (see `firstMediaSettings`), for its withdrawal. */
  private settingsBefore: SettingsChange | null = null;

  constructor(private readonly args: { element: ElementInput; placement: InsertPlacement }) {
    super();
  }

  getElementId(): string {
    return this.elementId;
  }

  getTrackId(): string | null {
    return this.targetTrackId;
  }

  protected make(editor: CommandEditor): CommandResult | void {
    const tracks = this.captureTracks(editor);
    const { element: input, placement } = this.args;
    const failure = validateNewElement(input);
    if (failure) {
      console.error(failure);
      return;
    }
    const isFirstElement = !hasAnyElement(tracks);
    let element = deepFreeze({
      ...input,
      id: this.elementId,
      trimStart: input.trimStart ?? 0,
      trimEnd: input.trimEnd ?? 0,
      duration: input.duration ?? DEFAULT_NEW_ELEMENT_DURATION,
    } as TimelineElement);

    if (placement.mode === 'auto' && placement.trackType !== undefined) {
      const check = validateElementTrackCompatibility({ elementType: element.type, trackType: placement.trackType });
      if (!check.isValid) {
        console.error(check.errorMessage);
        return;
      }
    }

    const subject =
      placement.mode === 'auto' && placement.trackType !== undefined ? { trackType: placement.trackType } : { elementType: element.type };
    const result = resolveTrackPlacement({
      tracks,
      ...subject,
      timeSpans: [{ startTime: element.startTime, duration: element.duration }],
      strategy: placement.mode === 'explicit' ? { type: 'explicit', trackId: placement.trackId } : { type: 'firstAvailable' },
    });
    if (!result) {
      if (placement.mode === 'explicit') {
        const track = findTrackInSceneTracks({ tracks, trackId: placement.trackId });
        const check = track && validateElementTrackCompatibility({ elementType: element.type, trackType: track.type });
        if (check && !check.isValid) console.error(check.errorMessage);
        else console.error('Track not found:', placement.trackId);
      }
      return;
    }
    if (result.kind === 'existingTrack' && result.adjustedStartTime !== undefined) {
      element = deepFreeze({ ...element, startTime: roundMediaTime({ time: result.adjustedStartTime }) });
    }
    const applied = applyPlacement({
      tracks,
      placementResult: result,
      elements: [element],
      newTrackInsertIndexOverride:
        placement.mode === 'auto' && typeof placement.insertIndex === 'number' ? placement.insertIndex : undefined,
    });
    if (!applied) return;

    const settings = isFirstElement && (element.type === 'video' || element.type === 'image') ? this.firstMediaSettings(editor, element.mediaId) : null;

    this.targetTrackId = applied.targetTrackId;
    const project = editor.project.getActiveOrNull();
    this.settingsBefore = settings && project ? { settings: project.settings, updatedAt: project.metadata.updatedAt } : null;
    return {
      ...createElementSelectionResult([{ trackId: applied.targetTrackId, elementId: this.elementId }]),
      tracks: applied.updatedTracks,
      ...(settings ? { settings } : {}),
    };
  }

  /** Withdrawn, the insert gives back the canvas size and frame rate it set, too. */
  withdraw(editor: CommandEditor): CommandResult | void {
    const undone = this.undo(editor);
    return this.settingsBefore ? { ...undone, settings: this.settingsBefore } : undone;
  }

  /**
   * The first video or image of a project sets the canvas size and, for video, the frame rate;
   * undoing the insert keeps them.
   */
  private firstMediaSettings(editor: CommandEditor, mediaId: string): SettingsChange | null {
    const project = editor.project.getActiveOrNull();
    const asset = editor.media.getAssets().find((a) => a.id === mediaId);
    if (!project || !asset) return null;
    const settings: Record<string, unknown> = {};
    if (typeof asset.width === 'number' && typeof asset.height === 'number') {
      const size = { width: asset.width, height: asset.height };
      settings.canvasSize = size;
      if (!project.settings.originalCanvasSize) settings.originalCanvasSize = size;
    }
    if (asset.type === 'video' && typeof asset.fps === 'number' && asset.fps > 0) settings.fps = floatToFrameRate(asset.fps);
    return Object.keys(settings).length > 0 ? mergedSettings(project, settings) : null;
  }
}

/** The tracks without the given elements. */
export function removeElements(tracks: SceneTracks, refs: ReadonlyArray<ElementRef>): SceneTracks {
  let next = tracks;
  for (const track of getTracksInDisplayOrder(tracks)) {
    const ids = new Set(refs.filter((r) => r.trackId === track.id).map((r) => r.elementId));
    if (ids.size === 0 || !track.elements.some((e) => ids.has(e.id))) continue;
    next = replaceTrack(next, { ...track, elements: track.elements.filter((e) => !ids.has(e.id)) } as TimelineTrack);
  }
  return next;
}

export class DeleteElementsCommand extends TracksCommand {
  constructor(private readonly elements: ReadonlyArray<ElementRef>) {
    super();
  }

  execute(editor: CommandEditor): CommandResult {
    const tracks = this.captureTracks(editor);
    return { ...CLEAR_SELECTION_RESULT, tracks: removeElements(tracks, this.elements) };
  }
}

function copyElement(element: TimelineElement, name: string, overrides: Partial<TimelineElement> = {}): TimelineElement {
  const animations = cloneAnimations(element.animations, true);
  const { animations: _old, ...rest } = element;
  return deepFreeze({ ...rest, id: generateUUID(), name, ...(animations ? { animations } : {}), ...overrides } as TimelineElement);
}

export class DuplicateElementsCommand extends IdMakingTracksCommand {
  private copies: ElementRef[] = [];

  constructor(private readonly elements: ReadonlyArray<ElementRef>) {
    super();
  }

  getCopies(): ReadonlyArray<ElementRef> {
    return this.copies;
  }

  protected make(editor: CommandEditor): CommandResult {
    let tracks = this.captureTracks(editor);
    const copies: ElementRef[] = [];
    for (const track of getTracksInDisplayOrder(tracks)) {
      const ids = new Set(this.elements.filter((r) => r.trackId === track.id).map((r) => r.elementId));
      const sources = (track.elements as ReadonlyArray<TimelineElement>).filter((e) => ids.has(e.id));
      if (sources.length === 0) continue;
      const duplicates = sources.map((e) => copyElement(e, `${e.name} (copy)`));
      const placement: PlacementResult = {
        kind: 'newTrack',
        trackType: track.type,
        insertIndex: getHighestInsertIndexForTrack({ tracks, trackType: track.type }),
        insertPosition: null,
      };
      const applied = applyPlacement({ tracks, placementResult: placement, elements: duplicates });
      if (!applied) continue;
      tracks = applied.updatedTracks;
      for (const copy of duplicates) copies.push({ trackId: applied.targetTrackId, elementId: copy.id });
    }
    this.copies = copies;
    return { ...createElementSelectionResult(copies), tracks };
  }
}

export type RetainSide = 'both' | 'left' | 'right';

export class SplitElementsCommand extends IdMakingTracksCommand {
  private rightSide: ElementRef[] = [];

  constructor(
    private readonly args: { elements: ReadonlyArray<ElementRef>; splitTime: MediaTime; retainSide?: RetainSide },
  ) {
    super();
  }

  getRightSideElements(): ReadonlyArray<ElementRef> {
    return this.rightSide;
  }

  protected make(editor: CommandEditor): CommandResult | void {
    let tracks = this.captureTracks(editor);
    const retain = this.args.retainSide ?? 'both';
    const rightSide: ElementRef[] = [];
    for (const track of getTracksInDisplayOrder(tracks)) {
      const ids = new Set(this.args.elements.filter((r) => r.trackId === track.id).map((r) => r.elementId));
      if (ids.size === 0) continue;
      let changed = false;
      const elements = (track.elements as ReadonlyArray<TimelineElement>).flatMap((element) => {
        if (!ids.has(element.id)) return [element];
        const parts = splitElement(element, this.args.splitTime);
        if (!parts) return [element];
        changed = true;
        if (retain !== 'left') rightSide.push({ trackId: track.id, elementId: parts.right.id });
        if (retain === 'left') return [parts.left];
        if (retain === 'right') return [parts.right];
        return [parts.left, parts.right];
      });
      if (changed) tracks = replaceTrack(tracks, { ...track, elements } as TimelineTrack);
    }
    this.rightSide = rightSide;
    if (rightSide.length > 0) return { ...createElementSelectionResult(rightSide), tracks };
    return { tracks };
  }
}

export interface ElementUpdate {
  readonly trackId: string;
  readonly elementId: string;
  readonly patch: ElementPatch;
}

export class UpdateElementsCommand extends TracksCommand {
  constructor(private readonly updates: ReadonlyArray<ElementUpdate>) {
    super();
  }

  execute(editor: CommandEditor): CommandResult {
    let tracks = this.captureTracks(editor);
    for (const { trackId, elementId, patch } of this.updates) {
      const current = tracks;
      tracks = updateElementInSceneTracks({
        tracks: current,
        trackId,
        elementId,
        update: (element) => applyElementUpdate({ element, patch, context: { tracks: current, trackId } }),
      });
    }
    return { tracks };
  }
}

export class MoveElementCommand extends TracksCommand {
  constructor(
    private readonly moves: ReadonlyArray<PlannedElementMove>,
    private readonly createTracks: ReadonlyArray<PlannedTrackCreation> = [],
  ) {
    super();
  }

  execute(editor: CommandEditor): CommandResult {
    const captured = this.captureTracks(editor);
    let tracks = captured;
    for (const creation of [...this.createTracks].sort((a, b) => a.index - b.index)) {
      tracks = insertTrackAtDisplayIndex(tracks, buildEmptyTrack({ id: creation.id, type: creation.type }), creation.index);
    }
    const moved: Array<{ targetTrackId: string; element: TimelineElement }> = [];
    for (const move of this.moves) {
      const element = findElementInSceneTracks({ tracks: captured, trackId: move.sourceTrackId, elementId: move.elementId });
      if (!element) throw new Error('Source track or element not found');
      const target = findTrackInSceneTracks({ tracks, trackId: move.targetTrackId });
      if (!target) throw new Error('Target track not found');
      const check = validateElementTrackCompatibility({ elementType: element.type, trackType: target.type });
      if (!check.isValid) throw new Error(check.errorMessage);
      moved.push({ targetTrackId: target.id, element: deepFreeze({ ...element, startTime: move.newStartTime }) });
    }
    const movedIds = new Set(moved.map((m) => m.element.id));
    for (const track of getTracksInDisplayOrder(tracks)) {
      if (!track.elements.some((e) => movedIds.has(e.id))) continue;
      tracks = replaceTrack(tracks, { ...track, elements: track.elements.filter((e) => !movedIds.has(e.id)) } as TimelineTrack);
    }
    for (const { targetTrackId, element } of moved) {
      const track = findTrackInSceneTracks({ tracks, trackId: targetTrackId })!;
      tracks = replaceTrack(tracks, { ...track, elements: [...track.elements, element] } as TimelineTrack);
    }
    return { ...createElementSelectionResult(moved.map((m) => ({ trackId: m.targetTrackId, elementId: m.element.id }))), tracks };
  }
}

// The separation of a video's own sound lives with the other audio-separation rules.
export { buildSeparatedAudioElement, ToggleSourceAudioSeparationCommand } from '@/editor/commands/audio-separation';
