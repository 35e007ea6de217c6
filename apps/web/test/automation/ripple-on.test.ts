// Agents' edits land where the agent asked whatever the person's 波纹编辑 (ripple) setting says:
// every method that writes a whole track set gives the same timeline with ripple on as with it off.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createZentuAiBridge, type ZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import { applyAiEditingPlanToTimeline } from '@/editor/ai-editing/plan/apply';
import type { AiEditingPlan, AiEditingPlanSegment } from '@/editor/ai-editing/plan';
import type { EditorCore } from '@/editor/core/editor-core';
import { setSubtitleMeasurementContext } from '@/model/subtitles';
import { buildElementFromMedia } from '@/model/timeline/builders';
import { getTracksInDisplayOrder } from '@/model/timeline/queries';
import type { MediaAsset, SceneTracks, TimelineElement } from '@/model/timeline/types';
import { deepFreeze } from '@/base/utils/freeze';
import { S, setTracks, text, track, tracksOf } from '../core/fixtures';
import { installWindow, setupBridgeEditor } from './helpers';

afterEach(() => {
  setSubtitleMeasurementContext(undefined);
  vi.unstubAllGlobals();
});

const CLIP: MediaAsset = deepFreeze({ id: 'clip', type: 'video', name: 'clip.mp4', duration: 30, hasAudio: true });
const SONG: MediaAsset = deepFreeze({ id: 'song', type: 'audio', name: 'song.mp3', duration: 12 });

function clip(id: string, mediaType: 'video' | 'audio', start: number, duration: number): TimelineElement {
  const mediaId = mediaType === 'video' ? CLIP.id : SONG.id;
  return deepFreeze({ ...buildElementFromMedia({ mediaId, mediaType, name: id, duration: duration * S, startTime: start * S }), id } as TimelineElement);
}

/** Three main clips with a gap, music running to the picture's end, and an old caption track. */
function fixture(editor: EditorCore): void {
  editor.media.setAssets({ assets: [CLIP, SONG] });
  setTracks(editor, {
    overlay: [track('captions', 'text', [text('old', 0, 2)])],
    main: [clip('a', 'video', 0, 4), clip('b', 'video', 6, 4), clip('c', 'video', 10, 4)],
    audio: [track('music', 'audio', [clip('bed', 'audio', 0, 14), clip('sting', 'audio', 16, 2)])],
  });
  editor.command.clear();
}

/** The timeline as kinds, names and times: what ripple could move, without the ids new elements draw. */
function shape(tracks: SceneTracks) {
  return getTracksInDisplayOrder(tracks).map((t) => [t.type, t.elements.map((e) => [e.name, e.startTime / S, e.duration / S])]);
}

const segment = (extra: Partial<AiEditingPlanSegment>): AiEditingPlanSegment => ({ startSeconds: 0, endSeconds: 2, visualIntent: 'v', ...extra });
const SRT = '1\n00:00:01,000 --> 00:00:02,000\n你好\n';

type Act = (bridge: ZentuAiBridge, editor: EditorCore) => Promise<unknown> | unknown;

const methods: Array<[string, Act]> = [
  ['applyTimeline with clearTimeline', (b) => b.applyTimeline({ clearTimeline: true, timeline: { main: [{ mediaId: 'clip', timelineStart: 8, duration: 2 }], audio: [{ mediaId: 'song', start: 20, duration: 1 }] } })],
  ['applyTimeline over the clips', (b) => b.applyTimeline({ timeline: { main: [{ mediaId: 'clip', timelineStart: 5, duration: 0.5 }] } })],
  ['applyProject', (b) => b.applyProject({ clearTimeline: true, timeline: { main: [{ mediaId: 'clip', timelineStart: 8, duration: 2 }] }, captions: [{ text: '字幕', startTime: 8, duration: 1 }] })],
  ['applyBgm with ducking', (b) => b.applyBgm({ mediaId: 'song', timelineStart: 1, ducking: true })],
  ['applyAudioMix with fades', (b) => b.applyAudioMix({ updates: [{ track: 'all', volumeDb: -6, fadeInSeconds: 1, fadeOutSeconds: 1 }] })],
  ['applyTransitions', (b) => b.applyTransitions({ durationSeconds: 1 })],
  ['setAllVideoSourceAudio', (b) => b.setAllVideoSourceAudio({ enabled: false })],
  ['muteAllVideoSourceAudio', (b) => b.muteAllVideoSourceAudio()],
  ['importSrt', (b) => b.importSrt({ srtText: SRT })],
  ['replaceCaptionsFromNativeAudio', (b) => b.replaceCaptionsFromNativeAudio({})],
  [
    'the AI plan, replacing the timeline',
    (_b, editor) => applyAiEditingPlanToTimeline({ editor, assets: [CLIP, SONG], replaceTimeline: true, plan: planOf([segment({ assetId: 'clip', startSeconds: 3, endSeconds: 5, caption: '标题' })]) }),
  ],
  [
    'the AI plan, added to the timeline',
    (_b, editor) => applyAiEditingPlanToTimeline({ editor, assets: [CLIP, SONG], plan: planOf([segment({ assetId: 'clip', startSeconds: 15, endSeconds: 16, trackRole: 'broll' })]) }),
  ],
];

function planOf(timeline: AiEditingPlanSegment[]): AiEditingPlan {
  return { summary: '', timeline, missingAssets: [], riskReview: [], manualReview: [] };
}

describe('bridge edits with ripple on', () => {
  it.each(methods)('%s leaves the timeline it leaves with ripple off', async (_name, act) => {
    installWindow();
    setSubtitleMeasurementContext(null);
    const editor = setupBridgeEditor();
    const bridge = createZentuAiBridge({
      editor,
      nativeCaptions: {
        timelineSamples: async () => new Float32Array(16000),
        transcribe: async () => ({ text: '', segments: [{ text: '大家好', start: 1, end: 2 }], language: 'auto' }),
      },
    });
    fixture(editor);
    const start = tracksOf(editor);
    await act(bridge, editor);
    const unrippled = shape(tracksOf(editor));
    while (editor.command.canUndo()) editor.command.undo();
    expect(tracksOf(editor)).toEqual(start);
    editor.command.clear();

    editor.isRippleEnabled = true;
    await act(bridge, editor);
    expect(shape(tracksOf(editor))).toEqual(unrippled);
    // Redone, the step still lands where it was asked.
    while (editor.command.canUndo()) editor.command.undo();
    while (editor.command.canRedo()) editor.command.redo();
    expect(shape(tracksOf(editor))).toEqual(unrippled);
  });

  it('a cleared timeline gets the clip at the second asked for, not where a closed gap would put it', async () => {
    installWindow();
    const editor = setupBridgeEditor();
    const bridge = createZentuAiBridge({ editor });
    fixture(editor);
    editor.isRippleEnabled = true;
    await bridge.applyTimeline({ clearTimeline: true, timeline: { main: [{ mediaId: 'clip', timelineStart: 8, duration: 2 }] } });
    expect(tracksOf(editor).main.elements.map((e) => [e.startTime / S, e.duration / S])).toEqual([[8, 2]]);
  });
});
