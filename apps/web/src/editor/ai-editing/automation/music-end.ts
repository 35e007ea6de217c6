// Sound that was laid to run with the picture keeps ending with it: when the main track gets
// shorter (crossfades pull its clips together), audio-track clips that ended where the picture
// ended are cut back to the new end, their fade-out laid again there, and those that would start
// after it are dropped. Times are ticks; one millisecond of slack counts as "ended there".
import { clampRetimeRate } from '@/model/retime/retime';
import type { AudioElement, SceneTracks } from '@/model/timeline/types';
import { TICKS_PER_SECOND } from '@/base/wasm/media-time';
import { SILENCE_DB, valueAt, volumeKeysOf, withChannel, type CurveKey } from './curves';

const SLACK_TICKS = TICKS_PER_SECOND / 1000;

/** The end of the picture: the last end among the main track's elements (0 when empty). */
export function pictureEnd(tracks: SceneTracks): number {
  return tracks.main.elements.reduce((end, e) => Math.max(end, e.startTime + e.duration), 0);
}

/**
 * A volume curve cut to `d` seconds: a curve that faded out to silence at its old end `old` fades
 * out over the same length before the new end; any other curve is cut where it stands at `d`.
 */
export function cutVolumeCurve(keys: ReadonlyArray<CurveKey>, old: number, d: number): CurveKey[] {
  const last = keys[keys.length - 1];
  const before = keys[keys.length - 2];
  const fadesOut = last !== undefined && before !== undefined && last.value === SILENCE_DB && Math.abs(last.time - old) < 0.002;
  if (fadesOut) {
    const fadeStart = Math.max(0, d - (old - before.time));
    const kept = keys.filter((k) => k.time < fadeStart);
    return [...kept, { time: fadeStart, value: valueAt(keys, fadeStart) }, { time: d, value: SILENCE_DB }];
  }
  return [...keys.filter((k) => k.time < d), { time: d, value: valueAt(keys, d) }];
}

function cutTo(element: AudioElement, end: number): AudioElement {
  const duration = end - element.startTime;
  const removed = element.duration - duration;
  const rate = clampRetimeRate(element.retime?.rate);
  const cut: AudioElement = { ...element, duration, trimEnd: element.trimEnd + Math.round(removed * rate) };
  const keys = volumeKeysOf(element);
  if (keys.length === 0) return cut;
  return withChannel(cut, 'volume', cutVolumeCurve(keys, element.duration / TICKS_PER_SECOND, duration / TICKS_PER_SECOND));
}

/** The tracks with the audio that ran to `oldEnd` ending at `newEnd`; the ids of clips cut or dropped. */
export function endSoundWithPicture(tracks: SceneTracks, oldEnd: number, newEnd: number): { tracks: SceneTracks; changedIds: string[] } {
  if (newEnd >= oldEnd - SLACK_TICKS) return { tracks, changedIds: [] };
  const changedIds: string[] = [];
  const audio = tracks.audio.map((track) => {
    let touched = false;
    const elements: AudioElement[] = [];
    for (const element of track.elements) {
      const end = element.startTime + element.duration;
      if (Math.abs(end - oldEnd) > SLACK_TICKS) {
        elements.push(element);
        continue;
      }
      touched = true;
      changedIds.push(element.id);
      if (element.startTime < newEnd - SLACK_TICKS) elements.push(cutTo(element, newEnd));
    }
    return touched ? { ...track, elements } : track;
  });
  return changedIds.length === 0 ? { tracks, changedIds } : { tracks: { ...tracks, audio }, changedIds };
}
