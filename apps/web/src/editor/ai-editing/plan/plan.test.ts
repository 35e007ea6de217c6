import { describe, expect, it } from 'vitest';
import { setupEditor, setTracks, video as videoElement } from '../../../../test/core/fixtures';
import type { MediaAsset } from '@/model/timeline/types';
import { aiEditingPlanSchema, type AiEditingPlan, type AiEditingPlanSegment } from '../jobs/schemas';
import type { AiEditingAssetSummary } from '../jobs/types';
import type { AiEditingVideoAnalysis } from '../video-analysis/types';
import { applyAiEditingPlanToTimeline, matchPlanAsset, planSourceRange } from './apply';
import { narrationScore } from './asset-facts';
import { buildInitialEditingPlan, splitTextCaptions } from './planner';
import { sortPlanSegments } from './text';

const S = 120000;

function analysis(extra: Partial<AiEditingVideoAnalysis> = {}): AiEditingVideoAnalysis {
  return {
    summary: '', hasAudio: true, analysisStatus: 'complete', analysisWarnings: [], frameInsights: [], breathPoints: [], visualSuggestions: [],
    riskFlags: [], missingSignals: [], framePack: [], deleteCandidates: [],
    valueProfile: { openingScore: 50, evidenceScore: 40, speechScore: 40, rhythmScore: 58, overallScore: 50, suggestedUse: 'broll' },
    directorBrief: '', ...extra,
  };
}

const summary = (id: string, type: AiEditingAssetSummary['type'], extra: Partial<AiEditingAssetSummary> = {}): AiEditingAssetSummary => ({
  id, name: `${id}.${type === 'image' ? 'png' : type === 'audio' ? 'wav' : 'mp4'}`, type, hasAudio: type !== 'image', tags: [type], ...extra,
});

const talker = summary('talk', 'video', {
  durationSeconds: 40,
  analysis: analysis({
    transcript: '讲'.repeat(230),
    transcriptSegments: [
      { text: '大家好，今天讲三件事。', startSeconds: 1, endSeconds: 3 },
      { text: '第一件事很重要。', startSeconds: 3.5, endSeconds: 6 },
    ],
    breathPoints: [1, 2, 3, 4, 5].map((i) => ({ startSeconds: i * 5, endSeconds: i * 5 + 0.5, label: '轻停顿，可检查气口', confidence: 'low' as const })),
    audioMetrics: { peak: 0.5, peakDb: -6, rms: 0.05, rmsDb: -25, silenceRatio: 0.3, suggestedVoiceVolumeDb: 5.04, dynamicRangeHint: 'balanced' },
    missingSignals: ['未识别到画面文本。', '音频电平/气口已审计，但还缺少转写文本。'],
  }),
});

const broll = summary('shop', 'video', {
  durationSeconds: 12,
  analysis: analysis({ framePack: [{ timeSeconds: 1, label: '前2秒钩子帧', purpose: 'hook', evidence: [], visualValueScore: 70, ocrText: '今日特价' }] }),
});

describe('local director', () => {
  it('scores narration as documented and builds the narration-first cut', () => {
    expect(narrationScore(talker)).toBe(76);
    const plan = buildInitialEditingPlan({ job: { goal: '开箱' }, assetSummaries: [talker, broll, summary('pic', 'image')] });
    expect(aiEditingPlanSchema.safeParse(plan).success).toBe(true);
    expect(plan.summary).toBe('开箱：已按口播优先流程生成粗剪，主线使用 talk.mp4，B-roll 只保留精华覆盖画面。');
    const [primary] = plan.timeline;
    expect(primary).toMatchObject({ assetId: 'talk', trackRole: 'primary_narration', sourceAudioEnabled: true, volumeDb: 5, startSeconds: 0 });
    expect(primary.sourceInSeconds).toBeCloseTo(0.8, 6);
    // Transcript ends at 6 s: the target is the 12 s minimum.
    expect(primary.endSeconds).toBeCloseTo(12, 6);
    const captions = plan.timeline.filter((s) => s.caption);
    expect(captions.map((c) => [c.caption, c.captionSourceAssetId])).toEqual([['大家好，今天讲三件事。', 'talk'], ['第一件事很重要。', 'talk']]);
    expect(captions[0].startSeconds).toBeCloseTo(0.2, 6);
    expect(plan.timeline.filter((s) => s.trackRole === 'broll').map((s) => s.assetId)).toEqual(['shop', 'pic']);
    expect(plan.timeline.find((s) => s.trackRole === 'broll')?.visualIntent).toBe('精华画面 1.0s，用途 hook。 画面文字：今日特价');
    // The primary has a caption source, so its transcript gap is not listed as missing.
    expect(plan.missingAssets).toEqual(['talk.mp4：未识别到画面文本。']);
    expect(plan.manualReview).toHaveLength(4);
  });

  it('no summaries: an empty visual-essence plan asking for media', () => {
    const plan = buildInitialEditingPlan({ job: { goal: 'g' }, assetSummaries: [] });
    expect(plan.timeline).toEqual([]);
    expect(plan.missingAssets).toEqual(['需要在浏览器中导入本地素材。']);
    expect(plan.manualReview.at(-1)).toBe('当前计划未拿到素材理解结果，必须先跑口播审计。');
  });

  it('only images: essence clips of 2.4 s then 1.8 s, sound off at −60 dB, no sound segment', () => {
    const plan = buildInitialEditingPlan({ job: { goal: 'g' }, assetSummaries: [summary('a', 'image'), summary('b', 'image')] });
    expect(plan.summary).toContain('未识别到稳定主口播');
    expect(plan.timeline.map((s) => [s.startSeconds, s.endSeconds, s.sourceAudioEnabled, s.volumeDb])).toEqual([
      [0, 2.4, false, -60], [2.4, expect.closeTo(4.2, 6), false, -60],
    ]);
  });

  it('an audio narration puts pictures under it and the longest cut fits the asset', () => {
    const voice = summary('voice', 'audio', { durationSeconds: 8, transcript: '你好。再见。' });
    const plan = buildInitialEditingPlan({ job: { goal: 'g' }, assetSummaries: [voice, summary('pic', 'image')] });
    const primary = plan.timeline.find((s) => s.assetId === 'voice');
    expect(primary).toMatchObject({ trackRole: 'audio', startSeconds: 0 });
    expect(primary!.endSeconds).toBeGreaterThanOrEqual(1);
    expect(primary!.sourceOutSeconds).toBeLessThanOrEqual(8);
    const picture = plan.timeline.find((s) => s.assetId === 'pic');
    expect(picture).toMatchObject({ trackRole: 'primary_narration', sourceAudioEnabled: false, volumeDb: -60, startSeconds: 0 });
    expect(plan.timeline.filter((s) => s.caption).map((s) => s.caption)).toEqual(['你好', '再见']);
  });

  it('30 sentences over 20 s give 18 captions of 1.4 s, the late ones of zero length', () => {
    const captions = splitTextCaptions(Array.from({ length: 30 }, (_, i) => `第${i}句`).join('。'), 20, talker, { visualIntent: 'v' });
    expect(captions).toHaveLength(18);
    expect(captions[0].endSeconds).toBeCloseTo(1.4, 6);
    expect(captions.at(-1)!.endSeconds - captions.at(-1)!.startSeconds).toBe(0);
  });

  it('equal starts order main line, cut-away, sound', () => {
    const seg = (trackRole: AiEditingPlanSegment['trackRole'], visualIntent: string): AiEditingPlanSegment => ({ startSeconds: 0, endSeconds: 1, trackRole, visualIntent });
    expect(sortPlanSegments([seg('audio', 'a'), seg('broll', 'b'), seg(undefined, 'm')]).map((s) => s.visualIntent)).toEqual(['m', 'b', 'a']);
  });
});

const asset = (id: string, type: MediaAsset['type'], duration?: number, name = `${id}.mp4`): MediaAsset => ({ id, name, type, duration, width: 1080, height: 1920 });

describe('plan applier: matching and source ranges', () => {
  const assets = [asset('a', 'video', 10, 'my clip 2.mp4'), asset('b', 'video', 10, 'Intro.MP4')];
  it.each([
    [{ assetId: 'a' }, 'a'],
    [{ assetId: 'zz', assetName: ' intro.mp4 ' }, 'b'],
    [{ assetName: 'Clip' }, 'a'],
    [{ assetName: 'none' }, undefined],
    [{}, undefined],
  ])('%j matches %s', (segment, id) => {
    expect(matchPlanAsset(segment, assets)?.id).toBe(id);
  });

  it.each([
    ['image uses the segment length', asset('i', 'image'), { sourceInSeconds: 5 }, 3, { in: 0, out: 3, length: 3 }],
    ['video within its length', asset('v', 'video', 10), { sourceInSeconds: 2 }, 3, { in: 2, out: 5, length: 3 }],
    ['video cut by its end', asset('v', 'video', 10), { sourceInSeconds: 8, sourceOutSeconds: 14 }, 6, { in: 8, out: 10, length: 2 }],
    ['start past the end is clamped', asset('v', 'video', 10), { sourceInSeconds: 50 }, 2, { in: 9.8, out: 10, length: expect.closeTo(0.2, 6) }],
    ['unknown length counts as the segment length', asset('v', 'video'), { sourceInSeconds: 1 }, 2, { in: 1, out: 2, length: 1 }],
  ])('%s', (_name, a, segment, D, expected) => {
    expect(planSourceRange(a, { startSeconds: 0, endSeconds: D, visualIntent: '', ...segment }, D)).toEqual(expected);
  });
});

function plan(timeline: AiEditingPlanSegment[]): AiEditingPlan {
  return { summary: '', timeline, missingAssets: [], riskReview: [], manualReview: [] };
}
const seg = (extra: Partial<AiEditingPlanSegment>): AiEditingPlanSegment => ({ startSeconds: 0, endSeconds: 2, visualIntent: 'v', ...extra });

describe('plan applier: the timeline', () => {
  it('places main clips, a muted cut-away track and captions above it, as one undo step', () => {
    const editor = setupEditor();
    const assets = [asset('a', 'video', 10), asset('b', 'video', 4), asset('m', 'audio', 30, 'music.wav')];
    const before = editor.scenes.getActiveScene().tracks;
    const result = applyAiEditingPlanToTimeline({
      editor,
      assets,
      plan: plan([
        seg({ assetId: 'a', endSeconds: 6, sourceInSeconds: 1, volumeDb: 3, caption: '你好世界' }),
        seg({ assetId: 'b', startSeconds: 1, endSeconds: 3, trackRole: 'broll', sourceInSeconds: 3 }),
        seg({ assetId: 'm', endSeconds: 6, trackRole: 'audio' }),
        seg({ assetName: 'ghost', startSeconds: 6, endSeconds: 7 }),
        seg({ assetId: 'a', startSeconds: 3, endSeconds: 3 }),
      ]),
    });
    expect(result).toEqual({ insertedMediaCount: 3, insertedCaptionCount: 1, missingAssetNames: ['ghost'], skippedSegmentCount: 1, skippedCaptionCount: 0, captionSourceIssues: [] });
    const tracks = editor.scenes.getActiveScene().tracks;
    expect(tracks.overlay.map((t) => t.type)).toEqual(['text', 'video']);
    const [captionTrack, brollTrack] = tracks.overlay;
    expect(captionTrack.elements[0]).toMatchObject({ name: 'AI Caption 1', startTime: 0, duration: 6 * S, params: expect.objectContaining({ content: '你好世界', fontSize: 5, fontWeight: 'bold', 'transform.positionY': 260 }) });
    const cut = brollTrack.elements[0];
    expect(cut).toMatchObject({ mediaId: 'b', startTime: 1 * S, trimStart: 3 * S, trimEnd: 0, isSourceAudioEnabled: false, params: expect.objectContaining({ muted: true }) });
    // The cut-away asset is 4 s long: from 3 s its range ends at the asset's end, so the element is 1 s.
    expect(cut.duration).toBe(1 * S);
    const main = tracks.main.elements[0];
    expect(main).toMatchObject({ mediaId: 'a', trimStart: 1 * S, trimEnd: 3 * S, duration: 6 * S, isSourceAudioEnabled: true, params: expect.objectContaining({ volume: 3 }) });
    expect(tracks.audio[0].elements[0]).toMatchObject({ mediaId: 'm', duration: 6 * S });
    editor.command.undo();
    expect(editor.scenes.getActiveScene().tracks).toEqual(before);
  });

  it('captions without a source are stripped when summaries are given; the segment stays', () => {
    const editor = setupEditor();
    const summaries = [summary('a', 'video', { transcript: '大家好 你好世界！' })];
    const result = applyAiEditingPlanToTimeline({
      editor,
      assets: [asset('a', 'video', 10)],
      assetSummaries: summaries,
      plan: plan([seg({ assetId: 'a', caption: '你好，世界' }), seg({ assetId: 'a', startSeconds: 2, endSeconds: 4, caption: '编造的台词' })]),
    });
    expect(result.insertedCaptionCount).toBe(1);
    expect(result.skippedCaptionCount).toBe(1);
    expect(result.captionSourceIssues).toEqual(['"编造的台词"；素材 a.mp4；缺少确认脚本或素材转写来源']);
    expect(result.insertedMediaCount).toBe(2);
  });

  it('replace empties the timeline first; append keeps what was there', () => {
    const assets = [asset('m-video', 'video', 20), asset('a', 'video', 10)];
    for (const replaceTimeline of [true, false]) {
      const editor = setupEditor();
      setTracks(editor, { main: [videoElement('old', 0, 5)] });
      const oldMainName = editor.scenes.getActiveScene().tracks.main.name;
      applyAiEditingPlanToTimeline({ editor, assets, replaceTimeline, plan: plan([seg({ assetId: 'a' })]) });
      const tracks = editor.scenes.getActiveScene().tracks;
      const ids = [...tracks.main.elements, ...tracks.overlay.flatMap((t) => t.elements as ReadonlyArray<{ mediaId?: string }>)].map((e) => (e as { mediaId?: string }).mediaId);
      expect(ids.sort()).toEqual(replaceTimeline ? ['a'] : ['a', 'm-video']);
      expect(tracks.main.name).toBe(oldMainName);
    }
  });

  it('a plan that places nothing leaves the timeline untouched, even when asked to replace it', () => {
    const editor = setupEditor();
    setTracks(editor, { main: [videoElement('keep', 0, 5)] });
    const before = editor.scenes.getActiveScene().tracks;
    const result = applyAiEditingPlanToTimeline({
      editor,
      assets: [asset('a', 'video', 10)],
      replaceTimeline: true,
      assetSummaries: [],
      plan: plan([seg({ assetName: 'missing.mp4' }), seg({ assetId: 'a', endSeconds: 0, caption: 'x' }), seg({ caption: '无来源字幕' })]),
    });
    expect(result).toMatchObject({ insertedMediaCount: 0, insertedCaptionCount: 0, missingAssetNames: ['missing.mp4'], skippedSegmentCount: 1, skippedCaptionCount: 2 });
    expect(editor.scenes.getActiveScene().tracks).toBe(before);
    expect(editor.command.canUndo()).toBe(false);
  });
});
