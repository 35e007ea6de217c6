import { describe, expect, it } from 'vitest';
import type { SceneTracks, TimelineElement, TimelineTrack } from '@/model/timeline/types';
import { IMAGE_ASSET, S, VIDEO_ASSET, image, text, track, video } from '../../../../test/core/fixtures';
import { timelineStillSpans } from './still-spans';

function tracks(main: TimelineElement[], overlay: TimelineTrack[] = []): SceneTracks {
  return { main: track('main', 'video', main) as SceneTracks['main'], overlay: overlay as SceneTracks['overlay'], audio: [] };
}

const spans = (t: SceneTracks, videoSeconds: number | undefined = VIDEO_ASSET.duration) =>
  timelineStillSpans(t, [{ ...VIDEO_ASSET, duration: videoSeconds }, IMAGE_ASSET]).map((s) => [s.startSeconds, s.endSeconds]);

describe('timelineStillSpans', () => {
  it.each([
    ['a picture before a video', tracks([image('cover', 0, 2), video('v', 2, 3)]), [[0, 2]]],
    ['a video held on its last frame once its 3 s source runs out', tracks([video('v', 0, 4, { sourceDuration: 3 * S })]), [[3, 4]], 3],
    ['the same at twice the speed, from 1 s into the source', tracks([video('v', 0, 4, { sourceDuration: 5 * S, trimStart: 1 * S, retime: { rate: 2 } })]), [[2, 4]], 5],
    // Clips stored by builds that took any range: the medium's own length decides.
    ['a clip recording more source than its 4 s medium holds, held from 4 s', tracks([video('v', 0, 10, { sourceDuration: 10 * S })]), [[4, 10]], 4],
    ['a clip whose range starts past its 4 s medium, shown beside a photo', tracks([image('p', 0, 2), video('v', 2, 4, { trimStart: 50 * S, sourceDuration: 4 * S })]), [[0, 2]], 4],
    ['the same where the medium\'s length is not known, by the length the clip records', tracks([video('v', 0, 4, { trimStart: 50 * S, sourceDuration: 4 * S })]), [], 0],
    ['a title over a playing video', tracks([video('v', 0, 4)], [track('t', 'text', [text('title', 0, 4)])]), []],
    ['a cut-away video over a photo', tracks([image('p', 0, 4)], [track('b', 'video', [video('b', 1, 1)])]), [[0, 1], [2, 4]]],
    ['a title card alone, after a gap', tracks([], [track('t', 'text', [text('title', 1, 2.5)])]), [[1, 3.5]]],
    ['a hidden photo, or a photo on a hidden track', tracks([{ ...image('p', 0, 2), hidden: true } as TimelineElement], [{ ...track('o', 'video', [image('q', 2, 2)]), hidden: true } as TimelineTrack]), []],
    ['an empty timeline', tracks([]), []],
  ])('%s', (_label, t, expected, videoSeconds = VIDEO_ASSET.duration) => {
    expect(spans(t, videoSeconds)).toEqual(expected);
  });
});
