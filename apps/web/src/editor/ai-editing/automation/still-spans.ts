// Where the timeline means to show a still picture: stretches with something on screen (an image,
// a title, a sticker) and no video playing, and a video's held last frame once its source has run
// out. An export's validation leaves these out of its frozen-picture check. A video clip whose
// source range starts at or past the end of its medium (stored by builds that let such a range
// through) holds no frame the timeline asks for: its picture is never called a still.
import { isVisualElement, type MediaAsset, type SceneTracks, type TimelineElement } from '@/model/timeline/types';
import { TICKS_PER_SECOND } from '@/base/wasm/media-time';
import { getClipTimeAtSourceTime } from '@/model/retime/retime';
import { knownMediaLength } from './source-range';
import { merge, type Range } from './validation';

export interface StillSpan {
  startSeconds: number;
  endSeconds: number;
}

/** `shown` without `moving`; both merged and sorted. */
function subtract(shown: Range[], moving: Range[]): Range[] {
  const out: Range[] = [];
  for (const [start, end] of shown) {
    let from = start;
    for (const [s, e] of moving) {
      if (e <= from || s >= end) continue;
      if (s > from) out.push([from, s]);
      from = Math.max(from, e);
    }
    if (from < end) out.push([from, end]);
  }
  return out;
}

/**
 * Ticks of its clip during which a video shows new frames: until its source runs out, measured by
 * the medium's own length where that is known, else by the length the clip records. A clip that
 * starts past its source's end counts as playing throughout.
 */
function movingTicks(element: TimelineElement & { type: 'video' }, assets: ReadonlyMap<string, MediaAsset>): number {
  const asset = assets.get(element.mediaId);
  const known = asset ? knownMediaLength(asset) : undefined;
  const sourceLength = known !== undefined ? known * TICKS_PER_SECOND : element.sourceDuration;
  if (sourceLength === undefined || element.trimStart >= sourceLength) return element.duration;
  return Math.min(element.duration, Math.max(0, getClipTimeAtSourceTime(sourceLength - element.trimStart, element.retime)));
}

const seconds = (ticks: number) => Math.round((ticks / TICKS_PER_SECOND) * 1000) / 1000;

/** The still stretches of the timeline, in seconds from its start, sorted and apart. */
export function timelineStillSpans(tracks: SceneTracks, assets: ReadonlyArray<MediaAsset>): StillSpan[] {
  const byId = new Map(assets.map((a) => [a.id, a]));
  const shown: Range[] = [];
  const moving: Range[] = [];
  for (const track of [tracks.main, ...tracks.overlay]) {
    if (track.hidden) continue;
    for (const element of track.elements as ReadonlyArray<TimelineElement>) {
      if (!isVisualElement(element) || element.hidden) continue;
      shown.push([element.startTime, element.startTime + element.duration]);
      if (element.type === 'video') moving.push([element.startTime, element.startTime + movingTicks(element, byId)]);
    }
  }
  return subtract(merge(shown), merge(moving))
    .map(([s, e]) => ({ startSeconds: seconds(s), endSeconds: seconds(e) }))
    .filter((span) => span.endSeconds > span.startSeconds);
}
