// The room rule between an agent's clips and the person's edits, over plain tracks: which edits of
// the person's since the call arrived take a placed clip's room, and which do not, also once other
// agents' changes came in between.
import { describe, expect, it } from 'vitest';
import type { SceneTracks, TimelineElement } from '@/model/timeline/types';
import { S, track, video } from '../../../../test/core/fixtures';
import { ROOM_TAKEN_CODE, checkRoom, roomTaken, withAgentChange, type PlacedClip } from './room';

const MAIN = 'main';

function tracks(main: TimelineElement[], overlay: TimelineElement[] = []): SceneTracks {
  return {
    main: { ...(track(MAIN, 'video', main) as SceneTracks['main']), name: '主轨' },
    overlay: [track('ov', 'video', overlay) as SceneTracks['overlay'][number]],
    audio: [],
  };
}

/** The agent's clip at 4 to 6 s on the main track. */
const CLIP: PlacedClip = { trackId: MAIN, element: { id: 'agent', startTime: 4 * S, duration: 2 * S } };

describe('the room rule', () => {
  it.each<[string, SceneTracks, SceneTracks, string | null]>([
    ['lengthened onto the span', tracks([video('a', 0, 2)]), tracks([video('a', 0, 5)]), 'a'],
    ['moved onto the span along its track', tracks([video('a', 0, 2)]), tracks([video('a', 3, 2)]), 'a'],
    ['moved onto the span from another track', tracks([], [video('a', 4, 2)]), tracks([video('a', 4, 2)]), 'a'],
    ['put there since the call arrived', tracks([]), tracks([video('new', 5, 3)]), 'new'],
    ['lengthened further into a span it already reached', tracks([video('a', 0, 4.5)]), tracks([video('a', 0, 5.5)]), 'a'],
    ['already there as the call arrived (planned against)', tracks([video('a', 0, 5)]), tracks([video('a', 0, 5)]), null],
    ['lengthened, but short of the span', tracks([video('a', 0, 2)]), tracks([video('a', 0, 4)]), null],
    ['shortened out of the span', tracks([video('a', 0, 6)]), tracks([video('a', 0, 4.5)]), null],
    ['moved onto the same times of another track', tracks([video('a', 0, 2)]), tracks([], [video('a', 4, 2)]), null],
  ])('an element %s', (_case, arrival, now, inTheWay) => {
    expect(roomTaken(arrival, now, [CLIP])?.elementId ?? null).toBe(inTheWay);
  });

  it("is not taken by the call's own clips, nor by what the call itself removes", () => {
    const arrival = tracks([]);
    const own: PlacedClip = { trackId: MAIN, element: { id: 'agent-2', startTime: 5 * S, duration: 2 * S } };
    expect(roomTaken(arrival, tracks([]), [CLIP, own])).toBeNull();
    // A cleared timeline: the person's new element goes with the clear, and the clip takes its place.
    const before = tracks([video('mine', 4, 2)]);
    const cleared = tracks([video('agent', 4, 2)]);
    expect(() => checkRoom(arrival, before, cleared)).not.toThrow();
  });

  it("refuses naming the placed clip, the element in the way and both spans, and gives way without a ground", () => {
    const arrival = tracks([video('a', 0, 2)]);
    const before = tracks([video('a', 0, 5)]);
    const after = tracks([video('a', 0, 5), video('agent', 4, 2)]);
    expect(() => checkRoom(arrival, before, after, (id) => (id === 'agent' ? 'timeline.main[0] (media m-video)' : undefined))).toThrow(
      expect.objectContaining({
        code: ROOM_TAKEN_CODE,
        message: expect.stringMatching(/^timeline\.main\[0\] \(media m-video\) would go at 4–6 s on track "主轨" \(main\).*element "a" \(a\) there, now at 0–5 s\. Nothing was changed/),
      }),
    );
    expect(() => checkRoom(null, before, after)).not.toThrow();
  });
});

describe("the ground kept up with agents' changes since the call arrived", () => {
  // Each case: the tracks as the call arrived, before and after another agent's change, and (when the
  // person changed something after it) the tracks in the call's turn.
  it.each<[string, SceneTracks, SceneTracks, SceneTracks, SceneTracks | null, string | null]>([
    ["an agent's clip placed on the span", tracks([]), tracks([]), tracks([video('b', 4, 2)]), null, null],
    ["an agent's change that moved the person's element onto it", tracks([video('a', 0, 2)]), tracks([video('a', 0, 2)]), tracks([video('a', 3, 2)]), null, null],
    ["the person's trim before an agent's clip elsewhere", tracks([video('a', 0, 2)]), tracks([video('a', 0, 5)]), tracks([video('a', 0, 5), video('b', 8, 2)]), null, 'a'],
    ["the person's element put there after the agent's change", tracks([]), tracks([]), tracks([video('b', 8, 2)]), tracks([video('b', 8, 2), video('new', 5, 2)]), 'new'],
    ['an element the person took out before the change and brought back after', tracks([video('a', 4, 2)]), tracks([]), tracks([video('b', 8, 2)]), tracks([video('a', 4, 2), video('b', 8, 2)]), null],
    ['an element the agent took out, put back by the person', tracks([video('a', 4, 2)]), tracks([video('a', 4, 2)]), tracks([]), tracks([video('a', 4, 2)]), 'a'],
  ])('%s', (_case, arrival, before, after, now, inTheWay) => {
    expect(roomTaken(withAgentChange(arrival, before, after), now ?? after, [CLIP])?.elementId ?? null).toBe(inTheWay);
  });
});
