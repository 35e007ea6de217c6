import { updateScalarKeyframeCurve, upsertPathKeyframe, cloneAnimations } from '@/model/animation/edit';
import { getKeyframeAtTime } from '@/model/animation/queries';
import { resolveAnimationTarget } from '@/model/animation/target';
import { createElementSelectionResult, type CommandResult } from '@/editor/commands/command';
import { IdMakingTracksCommand } from '@/editor/commands/helpers';
import { applyPlacement, canPlaceTimeSpansOnTrack, enforceMainTrackStart, resolveTrackPlacement } from '@/model/timeline/placement';
import { findElementInSceneTracks, getTrackDisplayIndex, updateElementInSceneTracks } from '@/model/timeline/queries';
import type { ElementRef, TimelineElement } from '@/model/timeline/types';
import { deepFreeze } from '@/base/utils/freeze';
import { generateUUID } from '@/base/utils/uuid';
import type { MediaTime } from '@/base/wasm/media-time';
import type { ElementClipboardItem, KeyframeClipboardItem } from './types';
import type { CommandEditor } from '@/editor/commands/command-editor';

export class PasteCommand extends IdMakingTracksCommand {
  private pasted: ElementRef[] = [];

  constructor(private readonly args: { time: MediaTime; clipboardItems: ReadonlyArray<ElementClipboardItem> }) {
    super();
  }

  getPastedElements(): ReadonlyArray<ElementRef> {
    return this.pasted;
  }

  protected make(editor: CommandEditor): CommandResult {
    let tracks = this.captureTracks(editor);
    const items = this.args.clipboardItems;
    const pasted: ElementRef[] = [];
    if (items.length === 0) return createElementSelectionResult(pasted);
    // A loop, not a spread: an engine takes only so many arguments in one call.
    const earliest = items.reduce((least, i) => Math.min(least, i.element.startTime), Infinity);
    const groups = new Map<string, ElementClipboardItem[]>();
    for (const item of items) {
      const group = groups.get(item.trackId);
      if (group) group.push(item);
      else groups.set(item.trackId, [item]);
    }
    for (const [sourceTrackId, group] of groups) {
      let elements = group.map((item) => {
        const animations = cloneAnimations(item.element.animations, true);
        const { animations: _old, ...rest } = item.element;
        return {
          ...rest,
          id: generateUUID(),
          startTime: Math.max(0, this.args.time + (item.element.startTime - earliest)),
          ...(animations ? { animations } : {}),
        } as TimelineElement;
      });
      const trackType = group[0].trackType;
      let placement = resolveTrackPlacement({
        tracks,
        trackType,
        timeSpans: elements.map((e) => ({ startTime: e.startTime, duration: e.duration })),
        strategy: { type: 'aboveSource', sourceTrackIndex: getTrackDisplayIndex(tracks, sourceTrackId) },
      });
      if (!placement) continue;
      if (placement.kind === 'existingTrack' && placement.trackId === tracks.main.id) {
        const first = elements.reduce((a, b) => (b.startTime < a.startTime ? b : a));
        const shift =
          enforceMainTrackStart({ tracks, targetTrackId: tracks.main.id, requestedStartTime: first.startTime }) - first.startTime;
        const shifted =
          shift === 0 ? elements : elements.map((e) => ({ ...e, startTime: Math.max(0, e.startTime + shift) }) as TimelineElement);
        // Moved to begin at 0, a later element can land on a clip it cleared where it was asked; then
        // the main track has no room either. It comes after every other track of its kind, so none had
        // room: the group goes to a new track at the top, at the times asked.
        if (canPlaceTimeSpansOnTrack({ track: tracks.main, timeSpans: shifted })) {
          elements = shifted;
        } else {
          placement = resolveTrackPlacement({ tracks, trackType, timeSpans: elements, strategy: { type: 'alwaysNew', position: 'highest' } });
          if (!placement) continue;
        }
      }
      const applied = applyPlacement({ tracks, placementResult: placement, elements: deepFreeze(elements) });
      if (!applied) continue;
      tracks = applied.updatedTracks;
      for (const e of elements) pasted.push({ trackId: applied.targetTrackId, elementId: e.id });
    }
    this.pasted = pasted;
    return { ...createElementSelectionResult(pasted), tracks };
  }
}

export class PasteKeyframesCommand extends IdMakingTracksCommand {
  constructor(
    private readonly args: {
      trackId: string;
      elementId: string;
      time: MediaTime;
      clipboardItems: ReadonlyArray<KeyframeClipboardItem>;
    },
  ) {
    super();
  }

  protected make(editor: CommandEditor): CommandResult | void {
    const tracks = this.captureTracks(editor);
    const { trackId, elementId } = this.args;
    const element = findElementInSceneTracks({ tracks, trackId, elementId });
    if (!element) return;
    const clamp = (t: number) => Math.min(Math.max(t, 0), element.duration);
    const anchor = clamp(this.args.time - element.startTime);
    let next: TimelineElement = element;
    for (const item of this.args.clipboardItems) {
      const target = resolveAnimationTarget(next, item.propertyPath);
      if (!target) continue;
      const keyTime = clamp(anchor + item.timeOffset);
      let animations = upsertPathKeyframe(
        next.animations,
        item.propertyPath,
        keyTime,
        item.value,
        item.interpolation,
        generateUUID(),
        target.channelLayout,
        target.coerceValue,
      );
      const placed = getKeyframeAtTime(animations, item.propertyPath, keyTime);
      if (placed) {
        for (const { componentKey, patch } of item.curvePatches) {
          try {
            animations = updateScalarKeyframeCurve(animations, item.propertyPath, componentKey, placed.id, patch);
          } catch (error) {
            console.warn('Skipped a keyframe curve that does not apply:', error);
          }
        }
      }
      const { animations: _old, ...rest } = next;
      next = (animations ? { ...rest, animations } : rest) as TimelineElement;
    }
    if (next === element) return;
    return { tracks: updateElementInSceneTracks({ tracks, trackId, elementId, update: () => deepFreeze(next) }) };
  }
}
