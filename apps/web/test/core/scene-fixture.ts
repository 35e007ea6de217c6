import type { EditorCore } from '@/editor/core/editor-core';
import { applyCommand } from '@/editor/commands/command';
import { UpsertKeyframeCommand } from '@/editor/commands/timeline/keyframe-commands';
import type { TimelineElement } from '@/model/timeline/types';
import { deepFreeze } from '@/base/utils/freeze';
import { IMAGE_ASSET, S, VIDEO_ASSET, audio, image, setTracks, text, track, video } from './fixtures';

export const POINTS = ['p1', 'p2', 'p3', 'p4'].map((id, i) => ({
  id,
  x: [-0.25, 0.25, 0.25, -0.25][i],
  y: [-0.25, -0.25, 0.25, 0.25][i],
  inX: 0,
  inY: 0,
  outX: 0,
  outY: 0,
}));

/**
 * Overlay: text track "tt" (t1 0-5 s), video track "vo" (image i1 2-4 s with two effects, a closed
 * freeform mask and two opacity keyframes); main: v1 0-10 s, v2 10-14 s; audio track "at" (a1 0-3 s).
 */
export function buildRichScene(editor: EditorCore): void {
  editor.media.setAssets({ assets: [VIDEO_ASSET, IMAGE_ASSET] });
  const i1 = deepFreeze({
    ...image('i1', 2, 2),
    effects: [
      { id: 'fx1', type: 'blur', params: { intensity: 15 }, enabled: true },
      { id: 'fx2', type: 'glow', params: { amount: 1 }, enabled: true },
    ],
    masks: [
      {
        id: 'mk',
        type: 'freeform',
        params: { path: POINTS, closed: true, centerX: 0, centerY: 0, rotation: 0, scale: 1, inverted: false },
      },
    ],
  } as TimelineElement);
  setTracks(editor, {
    overlay: [track('tt', 'text', [text('t1', 0, 5)]), track('vo', 'video', [i1])],
    main: [video('v1', 0, 10), video('v2', 10, 4)],
    audio: [track('at', 'audio', [audio('a1', 0, 3)])],
  });
  for (const [keyframeId, time, value] of [
    ['k1', 0, 1],
    ['k2', S, 0.5],
  ] as const) {
    applyCommand(editor, new UpsertKeyframeCommand({ trackId: 'vo', elementId: 'i1', propertyPath: 'opacity', time, value, keyframeId }));
  }
}
