// Names and captions that show nothing, on every road they enter by: an agent's new project is
// unnamed, a person's rename keeps the old name, and a caption is refused or dropped (never counted)
// as each road's rule says; texts that show something pass everywhere.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createZentuAiBridge, type ZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import { applyAiEditingPlanToTimeline, type AiEditingPlanSegment } from '@/editor/ai-editing/plan';
import { insertCaptionChunksAsTextTrack } from '@/editor/actions/subtitles/insert';
import type { EditorCore } from '@/editor/core/editor-core';
import { UNTITLED_PROJECT_NAME } from '@/model/project/project-name';
import { setSubtitleMeasurementContext } from '@/model/subtitles';
import type { TextElement, TimelineElement } from '@/model/timeline/types';
import { resolveRename } from '@/ui/shell/editor/editable-project-name';
import { setTracks, text, track, tracksOf, VIDEO_ASSET } from '../core/fixtures';
import { setupLifecycle } from '../storage/lifecycle-fixture';
import { BLANK_TEXTS, VISIBLE_TEXTS } from '../texts/blank-cases';
import { installWindow, setupBridgeEditor } from './helpers';

const BLANKS = BLANK_TEXTS.map(([, t]) => t);
const VISIBLES = VISIBLE_TEXTS.map(([, t]) => t);
const cue = (i: number, body: string) => `${i + 1}\n00:00:0${i},000 --> 00:00:0${i},500\n${body}\n`;
const captionContents = (editor: EditorCore) =>
  tracksOf(editor)
    .overlay.filter((t) => t.type === 'text')
    .flatMap((t) => t.elements.map((e) => (e as TextElement).params.content));

let editor: EditorCore;
let bridge: ZentuAiBridge;
beforeEach(() => {
  installWindow();
  setSubtitleMeasurementContext(null);
  editor = setupBridgeEditor();
  editor.media.setAssets({ assets: [VIDEO_ASSET] });
  bridge = createZentuAiBridge({ editor });
});
afterEach(() => {
  setSubtitleMeasurementContext(undefined);
  vi.unstubAllGlobals();
});

describe('blank names', () => {
  it("an agent's new project with a blank name is unnamed; a visible name is kept as given", async () => {
    for (const name of BLANKS) expect((await bridge.createProject({ name })).name).toBe(UNTITLED_PROJECT_NAME);
    for (const name of VISIBLES) expect((await bridge.createProject({ name })).name).toBe(name);
    const listed = (await bridge.listProjects()).map((p) => p.name);
    expect(listed.filter((n) => n === UNTITLED_PROJECT_NAME)).toHaveLength(BLANKS.length);
  });

  it("a person's rename to a blank name keeps the old one, in the field and in storage", async () => {
    const { lifecycle, storage, toast } = setupLifecycle();
    const id = await lifecycle.createNewProject({ name: '旧名' });
    for (const name of BLANKS) {
      expect(resolveRename(name, '旧名')).toEqual({ kind: 'restore' });
      await lifecycle.renameProject({ id, name });
    }
    expect((await storage.loadProject({ id }))?.metadata.name).toBe('旧名');
    expect(lifecycle.getSavedProjects().find((p) => p.id === id)?.name ?? '旧名').toBe('旧名');
    for (const name of VISIBLES) expect(resolveRename(name, '旧名')).toEqual({ kind: 'rename', name });
    await lifecycle.renameProject({ id, name: '\u30fb' });
    expect((await storage.loadProject({ id }))?.metadata.name).toBe('\u30fb');
    expect(toast.error).not.toHaveBeenCalled();
  });
});

describe('blank captions', () => {
  it('applyProject refuses a blank caption and adds nothing; SRT cues that show nothing are left out, and a text of only such cues is refused', async () => {
    for (const body of BLANKS) {
      const refusal = bridge.applyProject({ captions: [{ text: '第一句', duration: 1 }, { text: body, startTime: 1, duration: 1 }] });
      await expect(refusal).rejects.toMatchObject({ code: 'invalid_argument', message: expect.stringContaining('applyProject captions[1].text must not be blank') });
      // The refusal quotes the text with what shows nothing written as escapes, so it never reads as "".
      expect((await refusal.catch((e: Error) => e.message)) as string).not.toMatch(/[\p{Cf}\p{Default_Ignorable_Code_Point}\u2800]/u);
      // An empty body leaves the block a time line alone, which is no cue either.
      const srtText = cue(0, body);
      await expect(bridge.applyProject({ srtText })).rejects.toThrow('srtText holds no subtitle cue');
      await expect(bridge.importSrt({ srtText })).rejects.toThrow('srtText holds no subtitle cue');
    }
    expect(tracksOf(editor).overlay).toEqual([]);
    const srtText = [...BLANKS.slice(1).map((b, i) => cue(i, b)), cue(9, '最后一句')].join('\n');
    await expect(bridge.importSrt({ srtText })).resolves.toMatchObject({ insertedCount: 1 });
    expect(captionContents(editor)).toEqual(['最后一句']);
  });

  it('captions that show something pass through applyProject and subtitle text alike', async () => {
    const result = await bridge.applyProject({
      captions: VISIBLES.map((t, i) => ({ text: t, startTime: i, duration: 1 })),
      srtText: cue(VISIBLES.length, VISIBLES[0]),
    });
    expect(result.captionTrackId).not.toBeNull();
    expect(captionContents(editor)).toEqual([...VISIBLES, VISIBLES[0]]);
  });

  it('plan captions that show nothing are not placed or counted, and make no caption track', () => {
    const seg = (i: number, caption: string): AiEditingPlanSegment => ({ startSeconds: i, endSeconds: i + 1, visualIntent: 'v', assetId: 'm-video', caption });
    const blank = applyAiEditingPlanToTimeline({ editor, assets: [VIDEO_ASSET], plan: plan(BLANKS.map((t, i) => seg(i, t))) });
    expect(blank).toMatchObject({ insertedMediaCount: BLANKS.length, insertedCaptionCount: 0 });
    expect(tracksOf(editor).overlay).toEqual([]);
    const shown = applyAiEditingPlanToTimeline({ editor, assets: [VIDEO_ASSET], plan: plan(VISIBLES.map((t, i) => seg(i, t))) });
    expect(shown.insertedCaptionCount).toBe(VISIBLES.length);
    expect(captionContents(editor)).toEqual(VISIBLES);
  });

  it('captions from speech that show nothing are dropped, and a transcript of only such gives no track', async () => {
    const transcribed = (texts: string[]) =>
      createZentuAiBridge({
        editor,
        nativeCaptions: {
          timelineSamples: async () => new Float32Array(16000),
          transcribe: async () => ({ text: '', language: 'zh', segments: texts.map((t, i) => ({ text: t, start: i, end: i + 1 })) }),
        },
      });
    await expect(transcribed(BLANKS).replaceCaptionsFromNativeAudio({})).rejects.toThrow('没有从当前剪辑的原生音频中识别到可用字幕。');
    expect(tracksOf(editor).overlay).toEqual([]);
    const result = await transcribed([...BLANKS, '你好']).replaceCaptionsFromNativeAudio({});
    expect(result.insertedCount).toBe(1);
    expect(captionContents(editor)).toEqual(['你好']);
  });

  it('the one caption inserter leaves blank cues out and makes no track for none', () => {
    const cues = BLANKS.map((t, i) => ({ text: t, startTime: i, duration: 1 }));
    expect(insertCaptionChunksAsTextTrack({ editor, captions: cues })).toBeNull();
    expect(tracksOf(editor).overlay).toEqual([]);
    expect(insertCaptionChunksAsTextTrack({ editor, captions: [...cues, { text: '字幕', startTime: 0, duration: 1 }] })).not.toBeNull();
    expect(captionContents(editor)).toEqual(['字幕']);
  });

  it('validation counts only text elements that show something as subtitles', async () => {
    const withContent = (id: string, start: number, content: string): TimelineElement =>
      ({ ...text(id, start, 1), params: { ...(text(id, start, 1) as TextElement).params, content } }) as TimelineElement;
    setTracks(editor, {
      overlay: [track('captions', 'text', [...BLANKS.map((t, i) => withContent(`b${i}`, i, t)), ...VISIBLES.map((t, i) => withContent(`v${i}`, 30 + i, t))])],
    });
    expect((await bridge.validateProject()).subtitleCount).toBe(VISIBLES.length);
  });
});

function plan(timeline: AiEditingPlanSegment[]) {
  return { summary: '', timeline, missingAssets: [], riskReview: [], manualReview: [] };
}
