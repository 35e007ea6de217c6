import { getElementEdgeSnapPoints, getKeyframeSnapPoints, getPlayheadSnapPoints, getTimelineSnapThresholdInTicks, type SnapPoint } from './snapping';
import { getTracksInDisplayOrder, getTrackTypeForElementType } from './queries';
import type { ElementRef, ElementType, SceneTracks, TimelineElement, TrackType } from './types';
import type { MediaTime } from '@/base/wasm/media-time';

export type GroupTrackSection = 'overlay' | 'main' | 'audio';

export interface GroupTrackPlacement {
  readonly trackId: string;
  readonly trackType: TrackType;
  readonly section: GroupTrackSection;
  readonly sectionIndex: number;
  readonly displayIndex: number;
}

export interface GroupMember {
  readonly trackId: string;
  readonly elementId: string;
  readonly elementType: ElementType;
  readonly duration: MediaTime;
  readonly timeOffset: MediaTime;
  readonly trackSection: GroupTrackSection;
  readonly sectionIndex: number;
  readonly displayIndex: number;
}

export interface MoveGroup {
  readonly anchor: GroupMember;
  readonly members: ReadonlyArray<GroupMember>;
}

export interface PlannedElementMove {
  readonly sourceTrackId: string;
  readonly targetTrackId: string;
  readonly elementId: string;
  readonly newStartTime: MediaTime;
}

export interface PlannedTrackCreation {
  readonly id: string;
  readonly type: TrackType;
  readonly index: number;
}

export interface GroupMoveResult {
  readonly moves: PlannedElementMove[];
  readonly createTracks: PlannedTrackCreation[];
  readonly targetSelection: ElementRef[];
}

export type GroupMoveTarget =
  | { readonly kind: 'existingTrack'; readonly anchorTargetTrackId: string }
  | { readonly kind: 'newTracks'; readonly anchorInsertIndex: number; readonly newTrackIds: ReadonlyArray<string> };

export function getTrackPlacements(tracks: SceneTracks): GroupTrackPlacement[] {
  const n = tracks.overlay.length;
  return getTracksInDisplayOrder(tracks).map((track, displayIndex) => {
    const section: GroupTrackSection = displayIndex < n ? 'overlay' : displayIndex === n ? 'main' : 'audio';
    const sectionIndex = section === 'overlay' ? displayIndex : section === 'main' ? -1 : displayIndex - n - 1;
    return { trackId: track.id, trackType: track.type, section, sectionIndex, displayIndex };
  });
}

export function buildMoveGroup({
  anchorRef,
  selectedElements,
  tracks,
}: {
  anchorRef: ElementRef;
  selectedElements: ReadonlyArray<ElementRef>;
  tracks: SceneTracks;
}): MoveGroup | undefined {
  const ordered = getTracksInDisplayOrder(tracks);
  const placements = getTrackPlacements(tracks);
  const find = (ref: ElementRef) => {
    const displayIndex = ordered.findIndex((t) => t.id === ref.trackId);
    if (displayIndex < 0) return undefined;
    const element = (ordered[displayIndex].elements as ReadonlyArray<TimelineElement>).find((e) => e.id === ref.elementId);
    return element ? { element, placement: placements[displayIndex] } : undefined;
  };
  const anchorFound = find(anchorRef);
  if (!anchorFound) return undefined;
  const seen = new Set<string>();
  const members: GroupMember[] = [];
  for (const ref of [anchorRef, ...selectedElements]) {
    if (seen.has(ref.elementId)) continue;
    seen.add(ref.elementId);
    const found = find(ref);
    if (!found) continue;
    members.push({
      trackId: found.placement.trackId,
      elementId: found.element.id,
      elementType: found.element.type,
      duration: found.element.duration,
      timeOffset: found.element.startTime - anchorFound.element.startTime,
      trackSection: found.placement.section,
      sectionIndex: found.placement.sectionIndex,
      displayIndex: found.placement.displayIndex,
    });
  }
  if (members.length === 0) return undefined;
  return { anchor: members[0], members };
}

function minimumAnchorStart(members: ReadonlyArray<GroupMember>): number {
  let minimum = 0;
  for (const member of members) if (member.timeOffset < 0) minimum = Math.max(minimum, -member.timeOffset);
  return minimum;
}

export function resolveGroupMove({
  group,
  tracks,
  anchorStartTime,
  target,
}: {
  group: MoveGroup;
  tracks: SceneTracks;
  anchorStartTime: MediaTime;
  target: GroupMoveTarget;
}): GroupMoveResult | undefined {
  const ordered = getTracksInDisplayOrder(tracks);
  const sorted = [...group.members].sort((a, b) => a.displayIndex - b.displayIndex);
  const anchorPosition = sorted.findIndex((m) => m.elementId === group.anchor.elementId);
  const minimum = minimumAnchorStart(group.members);
  const movingIds = new Set(group.members.map((m) => m.elementId));

  if (target.kind === 'newTracks') {
    if (target.newTrackIds.length < sorted.length) return undefined;
    const audioCount = sorted.filter((m) => getTrackTypeForElementType(m.elementType) === 'audio').length;
    if (audioCount > 0 && audioCount < sorted.length) return undefined;
    const anchorStart = Math.max(anchorStartTime, minimum);
    const n = tracks.overlay.length;
    const a = tracks.audio.length;
    let blockStart = target.anchorInsertIndex - anchorPosition;
    blockStart = audioCount > 0 ? Math.min(Math.max(blockStart, n + 1), n + 1 + a) : Math.min(Math.max(blockStart, 0), n);
    const createTracks: PlannedTrackCreation[] = [];
    const moves: PlannedElementMove[] = [];
    sorted.forEach((member, i) => {
      const id = target.newTrackIds[i];
      createTracks.push({ id, type: getTrackTypeForElementType(member.elementType), index: blockStart + i });
      moves.push({ sourceTrackId: member.trackId, targetTrackId: id, elementId: member.elementId, newStartTime: anchorStart + member.timeOffset });
    });
    return { moves, createTracks, targetSelection: moves.map((m) => ({ trackId: m.targetTrackId, elementId: m.elementId })) };
  }

  const anchorTargetIndex = ordered.findIndex((t) => t.id === target.anchorTargetTrackId);
  if (anchorTargetIndex < 0) return undefined;
  // Members sharing a source track move together; each source track above or below the anchor's
  // takes the nearest unused track of its kind in the same direction.
  const sourceRows = [...new Set(sorted.map((m) => m.displayIndex))];
  const kindOfRow = (row: number) => getTrackTypeForElementType(sorted.find((m) => m.displayIndex === row)!.elementType);
  const anchorRow = sourceRows.indexOf(group.anchor.displayIndex);
  const rowTarget = new Map<number, number>([[group.anchor.displayIndex, anchorTargetIndex]]);
  const used = new Set<number>([anchorTargetIndex]);
  const walk = (rows: number[], step: 1 | -1): boolean => {
    let previous = anchorTargetIndex;
    for (const row of rows) {
      const kind = kindOfRow(row);
      let found = -1;
      for (let index = previous + step; index >= 0 && index < ordered.length; index += step) {
        if (ordered[index].type === kind && !used.has(index)) {
          found = index;
          break;
        }
      }
      if (found < 0) return false;
      used.add(found);
      rowTarget.set(row, found);
      previous = found;
    }
    return true;
  };
  if (!walk(sourceRows.slice(0, anchorRow).reverse(), -1) || !walk(sourceRows.slice(anchorRow + 1), 1)) return undefined;
  const assigned = new Map(group.members.map((m) => [m.elementId, rowTarget.get(m.displayIndex)!]));

  let anchorStart = Math.max(anchorStartTime, minimum);
  const mainIndex = tracks.overlay.length;
  const onMain = group.members.find((m) => assigned.get(m.elementId) === mainIndex);
  if (onMain) {
    const s = anchorStart + onMain.timeOffset;
    const staying = tracks.main.elements.filter((e) => !movingIds.has(e.id));
    const earliest = staying.reduce<number | null>((acc, e) => (acc === null || e.startTime < acc ? e.startTime : acc), null);
    if (earliest === null || s <= earliest) anchorStart = Math.max(minimum, -onMain.timeOffset);
  }

  const moves: PlannedElementMove[] = group.members.map((member) => ({
    sourceTrackId: member.trackId,
    targetTrackId: ordered[assigned.get(member.elementId)!].id,
    elementId: member.elementId,
    newStartTime: anchorStart + member.timeOffset,
  }));

  for (const index of used) {
    const track = ordered[index];
    const spans = moves
      .filter((m) => m.targetTrackId === track.id)
      .map((m) => ({ start: m.newStartTime, end: m.newStartTime + group.members.find((g) => g.elementId === m.elementId)!.duration }))
      .sort((x, y) => x.start - y.start);
    for (let i = 0; i + 1 < spans.length; i++) if (spans[i].end > spans[i + 1].start) return undefined;
    for (const element of track.elements as ReadonlyArray<TimelineElement>) {
      if (movingIds.has(element.id)) continue;
      const end = element.startTime + element.duration;
      if (spans.some((s) => s.start < end && s.end > element.startTime)) return undefined;
    }
  }
  return { moves, createTracks: [], targetSelection: moves.map((m) => ({ trackId: m.targetTrackId, elementId: m.elementId })) };
}

export function snapGroupEdges({
  group,
  anchorStartTime,
  tracks,
  playheadTime,
  zoomLevel,
}: {
  group: MoveGroup;
  anchorStartTime: MediaTime;
  tracks: SceneTracks;
  playheadTime: MediaTime;
  zoomLevel: number;
}): { snappedAnchorStartTime: MediaTime; snapPoint: SnapPoint | null } {
  const excluded = group.members.map((m) => m.elementId);
  const points: SnapPoint[] = [
    ...getElementEdgeSnapPoints({ tracks, excludeElementIds: excluded }),
    ...getPlayheadSnapPoints({ playheadTime }),
    ...getKeyframeSnapPoints({ tracks, excludeElementIds: excluded }),
  ];
  const threshold = getTimelineSnapThresholdInTicks({ zoomLevel });
  let best: { anchor: number; point: SnapPoint; distance: number } | null = null;
  const consider = (edge: number, toAnchor: (snapped: number) => number) => {
    for (const point of points) {
      const distance = Math.abs(edge - point.time);
      if (distance <= threshold && (best === null || distance < best.distance)) {
        best = { anchor: toAnchor(point.time), point, distance };
      }
    }
  };
  for (const member of group.members) {
    const start = anchorStartTime + member.timeOffset;
    consider(start, (t) => t - member.timeOffset);
    consider(start + member.duration, (t) => t - member.duration - member.timeOffset);
  }
  if (best === null) return { snappedAnchorStartTime: anchorStartTime, snapPoint: null };
  const found = best as { anchor: number; point: SnapPoint };
  return { snappedAnchorStartTime: found.anchor, snapPoint: found.point };
}
