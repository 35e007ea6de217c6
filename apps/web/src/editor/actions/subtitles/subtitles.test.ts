import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { MeasureContext } from '@/model/text/layout';
import { setupEditor, tracksOf } from '../../../../test/core/fixtures';
import { buildSubtitleTextElement, setSubtitleMeasurementContext } from '../../../model/subtitles/build-element';
import { buildCaptionChunks } from '../../../model/subtitles/chunks';
import { insertCaptionChunksAsTextTrack } from './insert';
import { parseSubtitleFile } from '../../../model/subtitles/parse';
import { parseAss, parseAssColor } from '../../../model/subtitles/parse-ass';
import { parseSrt } from '../../../model/subtitles/parse-srt';
import { applyStyleToCues, mergeSubtitleStyle } from '../../../model/subtitles/style';
import { wrapSubtitleText } from '../../../model/subtitles/wrap';

describe('caption chunks', () => {
  it.each([
    ['three words a chunk at the speaking rate', [{ text: ' a b c d e f ', start: 0, end: 3 }], 3, 0.8, [['a b c', 0, 1.5], ['d e f', 1.5, 1.5]]],
    ['a short chunk lasts the minimum', [{ text: 'a b c d', start: 0, end: 2 }], 3, 0.8, [['a b c', 0, 1.5], ['d', 1.5, 0.8]]],
    ['a zero-length segment gives 0.8 s', [{ text: '你好世界', start: 2, end: 2 }], 3, 0.8, [['你好世界', 2, 0.8]]],
    ['an overlapping segment is pushed after the previous chunk', [{ text: '第一句', start: 0, end: 2 }, { text: '第二句', start: 1, end: 3 }], 3, 0.8, [['第一句', 0, 2], ['第二句', 2, 2]]],
    ['segments without words are skipped', [{ text: '  ', start: 0, end: 1 }, { text: 'x', start: 1, end: 1.5 }], 8, 0.7, [['x', 1, 0.7]]],
  ])('%s', (_name, segments, wordsPerChunk, minDuration, expected) => {
    const chunks = buildCaptionChunks({ segments, wordsPerChunk, minDuration });
    expect(chunks.map((c) => [c.text, +c.startTime.toFixed(3), +c.duration.toFixed(3)])).toEqual(expected);
  });
});

describe('SRT', () => {
  it('keeps well-formed blocks and counts the skipped ones', () => {
    const result = parseSrt({
      input: [
        '1\r\n00:00:01,5 --> 00:00:02,25\r\nfirst\r\nline two',
        '00:00:03.000-->00:00:04.000\nno number line',
        '3\n00:00:05,000 --> 00:00:06,000 X1:10 X2:20\nposition hints',
        '4\n00:00:07,000 --> 00:00:06,000\nbackwards',
        '5\n00:00:08,000 --> 00:00:09,000',
        '6\n00:00:10,000 --> 00:00:11,000\n\u200b\ufeff\n\u2060',
        'lonely',
      ].join('\n\n'),
    });
    expect(result.captions).toEqual([
      { text: 'first\nline two', startTime: 1.5, duration: 0.75 },
      { text: 'no number line', startTime: 3, duration: 1 },
    ]);
    expect(result.skippedCueCount).toBe(5);
    expect(result.warnings).toEqual([]);
    expect(parseSrt({ input: ' \n ' })).toEqual({ captions: [], skippedCueCount: 0, warnings: [] });
  });

  it.each([
    ['cues.SRT', 'srt'],
    ['a.b.ass', 'ass'],
    ['cues.vtt', 'Unsupported subtitle format'],
    ['noextension', 'Unsupported subtitle format'],
  ])('chooses the parser by extension: %s', (fileName, expected) => {
    const input = '1\n00:00:01,000 --> 00:00:02,000\nhi';
    if (expected.startsWith('Unsupported')) expect(() => parseSubtitleFile({ fileName, input })).toThrow(expected);
    else expect(parseSubtitleFile({ fileName, input }).captions).toHaveLength(expected === 'srt' ? 1 : 0);
  });
});

describe('ASS', () => {
  const file = (styles: string, events: string, info = '') =>
    `${info}[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, BackColour, Bold, Italic, Underline, StrikeOut, Alignment, MarginL, MarginR, MarginV, BorderStyle, Outline, Shadow\n${styles}\n\n[Events]\nFormat: Layer, Start, End, Style, Effect, Text\n${events}`;

  it('maps styles against the play resolution and sums what it dropped in warnings', () => {
    const result = parseAss({
      input: file(
        'Style: Default,Noto Sans,36,&H00FFFFFF,&H80000000,-1,0,0,0,8,19,19,36,3,0,0\nStyle: Loud,Arial,72,&H000000FF,&H0,0,1,1,1,2,,,,1,2,0',
        [
          'Dialogue: 0,0:00:01.00,0:00:02.5,Default,,{\\b1}Hello\\Nworld, again',
          'Dialogue: 0,0:00:03.00,0:00:04.00,loud,fade,Red',
          'Dialogue: 0,0:00:05.00,0:00:06.00,Missing,,Fallback',
          'Dialogue: 0,0:00:07.00,0:00:07.00,Default,,zero length',
          'Dialogue: 0,0:00:08.00,0:00:09.00,Default,,{\\pos(1,2)}',
          'Dialogue: 0,0:00:09.00,0:00:10.00,Default,,\u200b\\N\ufeff\\h',
          'Comment: 0,0:00:01.00,0:00:02.00,Default,,note',
        ].join('\n'),
        '[Script Info]\nPlayResX: 1920\nPlayResY: 1080\nWrapStyle: nope\n\n',
      ),
    });
    expect(result.captions.map((c) => [c.text, c.startTime, c.duration])).toEqual([
      ['Hello\nworld, again', 1, 1.5],
      ['Red', 3, 1],
      ['Fallback', 5, 1],
    ]);
    expect(result.captions[0].style).toEqual({
      fontFamily: 'Noto Sans',
      fontSizeRatioOfPlayHeight: 0.033,
      color: '#ffffff',
      fontWeight: 'bold',
      fontStyle: 'normal',
      textDecoration: 'none',
      textAlign: 'center',
      placement: { verticalAlign: 'top', marginLeftRatio: 19 / 1920, marginRightRatio: 19 / 1920, marginVerticalRatio: 36 / 1080 },
      background: { enabled: true, color: 'rgba(0, 0, 0, 0.498)' },
    });
    expect(result.captions[1].style).toMatchObject({ color: '#ff0000', fontStyle: 'italic', textDecoration: 'underline' });
    expect(result.captions[2].style).toBe(result.captions[0].style);
    expect(result.skippedCueCount).toBe(3);
    expect(result.warnings).toEqual([
      'Stripped unsupported ASS inline override tags from 1 subtitle cue(s).',
      'Ignored ASS event effects in 1 subtitle cue(s).',
      'Fell back to default subtitle styling for 1 cue(s) that referenced missing ASS styles.',
      'Ignored 1 non-dialogue ASS event(s).',
      'Ignored unsupported ASS style features such as outline, shadow, rotation, or scaling.',
    ]);
  });

  it('sizes fonts against 288 without [Script Info]; a style without BorderStyle is unsupported', () => {
    const input = '[V4+ Styles]\nFormat: Name, Fontsize\nStyle: Default,28.8\n[Events]\nFormat: Start, End, Style, Text\nDialogue: 0:00:00.00,0:00:01.00,Default,a';
    const result = parseAss({ input });
    expect(result.captions[0].style).toEqual({ fontSizeRatioOfPlayHeight: 0.1, textAlign: 'center' });
    expect(result.warnings).toEqual(['Ignored unsupported ASS style features such as outline, shadow, rotation, or scaling.']);
  });

  it.each([
    ['&H00FFFFFF', '#ffffff'],
    ['H0000FF', '#ff0000'],
    ['&hff000000', 'rgba(0, 0, 0, 0)'],
    ['&H00FFFFFF&', null],
    ['&H1FFFFFFFF', null],
  ])('reads colour %s', (raw, expected) => {
    expect(parseAssColor(raw)).toBe(expected);
  });
});

describe('caption styles and wrapping', () => {
  it('merges backgrounds by enabled and colour, placements member by member', () => {
    expect(mergeSubtitleStyle(undefined, undefined)).toBeUndefined();
    expect(mergeSubtitleStyle({ background: { enabled: true, color: '#000' } }, { background: { color: '#f00' } })).toEqual({
      background: { enabled: true, color: '#f00' },
      placement: {},
    });
    expect(mergeSubtitleStyle({ background: { paddingX: 4 } }, { background: { color: '#f00', paddingY: 2 } })?.background).toEqual({ color: '#f00', paddingY: 2 });
    expect(mergeSubtitleStyle({ color: 'a', placement: { marginLeftRatio: 0.1 } }, { placement: { verticalAlign: 'top' } })).toEqual({
      color: 'a',
      placement: { marginLeftRatio: 0.1, verticalAlign: 'top' },
    });
    expect(applyStyleToCues([{ text: 'x', startTime: 0, duration: 1, style: { color: 'red' } }], { color: 'blue', fontSize: 3 })[0].style).toEqual({
      color: 'red',
      fontSize: 3,
      placement: {},
    });
  });

  const measure = (line: string) => line.length * 10;
  it.each([
    ['19 Chinese characters break after the 18th', '一二三四五六七八九十一二三四五六七八九', { maxWidth: 1000, maxCharsPerLine: 18, maxLines: 2 }, '一二三四五六七八九十一二三四五六七八\n九'],
    ['Latin words stay whole and keep their spaces', 'hello big world', { maxWidth: 100, maxCharsPerLine: null, maxLines: 5 }, 'hello big\nworld'],
    ['no space between Chinese and a Latin word', '我爱 Vite 框架abc', { maxWidth: 1000, maxCharsPerLine: null, maxLines: 2 }, '我爱Vite框架abc'],
    ['over the line limit the character limit gives way', 'aaaa bbbb cccc', { maxWidth: 1000, maxCharsPerLine: 4, maxLines: 2 }, 'aaaa bbbb cccc'],
    ['lines the width needs beyond the limit are kept, not merged', 'aaaa bbbb cccc', { maxWidth: 40, maxCharsPerLine: null, maxLines: 2 }, 'aaaa\nbbbb\ncccc'],
    ['the line limit applies per paragraph', 'one\ntwo\nthree', { maxWidth: 1000, maxCharsPerLine: null, maxLines: 2 }, 'one\ntwo\nthree'],
    ['a token wider than the line is cut at characters', 'x supercalifragilistic y', { maxWidth: 50, maxCharsPerLine: null, maxLines: 9 }, 'x\nsuper\ncalif\nragil\nistic\ny'],
  ])('%s', (_name, text, options, expected) => {
    expect(wrapSubtitleText(text, { ...options, measure })).toBe(expected);
  });

  // Long lines under the preset's limits (18 characters, 2 lines) and a narrow width: every
  // character survives in order, Latin text keeps each space (as a space or a line break), and no
  // line is wider than the target.
  it.each([
    ['long Latin', 'Welcome to the product demo. Today we look at three quick features.', 400, true],
    ['long Chinese', '欢迎来到产品演示今天我们一起来看三个非常实用的快捷功能以及它们在日常剪辑中的用法', 200, false],
    ['mixed', '欢迎来到 Morvi 产品演示，今天我们看 three quick features 和 AI字幕 的用法。', 250, false],
    ['one very long word', 'see https://example.com/a/really/long/address/that/never/ends here', 200, false],
  ])('%s keeps every word and stays within the width', (_name, text, maxWidth, latin) => {
    const wrapped = wrapSubtitleText(text, { maxWidth, maxCharsPerLine: 18, maxLines: 2, measure });
    for (const line of wrapped.split('\n')) expect(measure(line)).toBeLessThanOrEqual(maxWidth);
    expect(wrapped.replace(/\s/g, '')).toBe(text.replace(/\s/g, ''));
    if (latin) expect(wrapped.replace(/\n/g, ' ')).toBe(text);
  });
  it('the reported caption wraps into whole lines', () => {
    expect(wrapSubtitleText('Welcome to the product demo. Today we look at three quick features.', { maxWidth: 860, maxCharsPerLine: 18, maxLines: 2, measure: (l) => l.length * 24 })).toBe(
      'Welcome to the product demo. Today\nwe look at three quick features.',
    );
  });
});

/** Every character 10 px wide at any font. */
const fakeContext: MeasureContext = { font: '', textBaseline: 'alphabetic', measureText: (t: string) => ({ width: t.length * 10 }) as TextMetrics };

describe('caption elements and their track', () => {
  beforeEach(() => setSubtitleMeasurementContext(fakeContext));
  afterEach(() => setSubtitleMeasurementContext(undefined));

  it('builds a preset caption: wrapped, sized and sitting one margin above the bottom', () => {
    const canvasSize = { width: 1080, height: 1920 };
    const element = buildSubtitleTextElement({
      index: 2,
      caption: { text: '一二三四五六七八九十一二三四五六七八九', startTime: 1.5, duration: 2, style: { preset: 'douyinSafe' } },
      canvasSize,
    });
    expect(element.name).toBe('Caption 3');
    expect(element.startTime).toBe(180000);
    expect(element.duration).toBe(240000);
    const p = element.params as Record<string, unknown>;
    expect(p).toMatchObject({ content: '一二三四五六七八九十一二三四五六七八\n九', fontSize: 4.2, fontWeight: 'bold', strokeWidth: 0.55, strokeColor: '#000000', lineHeight: 1.18 });
    // Two lines of 4.2 × 1920 / 90 px at 1.18: the box's lower edge sits 0.085 × 1920 above the bottom.
    const lineHeight = ((4.2 * 1920) / 90) * 1.18;
    expect(p['transform.positionY']).toBeCloseTo(1920 / 2 - 0.085 * 1920 - lineHeight, 6);
    expect(p['transform.positionX']).toBeCloseTo(0, 6);
  });

  it.each([
    ['title', 'Title 1', { textAlign: 'left' as const, placement: { verticalAlign: 'top' as const, marginLeftRatio: 0.1, marginVerticalRatio: 0.1 } }, [-540 + 108, -960 + 192 + 64]],
    [undefined, 'Caption 1', { textAlign: 'right' as const, fontSize: 9, placement: { verticalAlign: 'middle' as const } }, [540, 0]],
  ])('places by alignment and margins (%s)', (role, name, style, [x, y]) => {
    const element = buildSubtitleTextElement({ index: 0, caption: { text: 'ab', startTime: 0, duration: 1, style, role }, canvasSize: { width: 1080, height: 1920 } });
    expect(element.name).toBe(name);
    const p = element.params as Record<string, number>;
    expect([p['transform.positionX'] + 0, p['transform.positionY'] + 0]).toEqual([x, y]);
  });

  it('a long caption lies wholly inside the safe area', () => {
    const W = 300;
    const H = 540;
    const text = 'Welcome to the product demo. Today we look at three quick features.';
    const element = buildSubtitleTextElement({ index: 0, caption: { text, startTime: 0, duration: 1, style: { preset: 'douyinSafe' } }, canvasSize: { width: W, height: H } });
    const p = element.params as Record<string, number> & { content: string };
    const lines = p.content.split('\n');
    expect(lines.join(' ')).toBe(text);
    const lineHeight = ((4.2 * H) / 90) * 1.18;
    const top = H / 2 + p['transform.positionY'] - (lines.length * lineHeight) / 2;
    expect(top).toBeGreaterThanOrEqual(0);
    expect(top + lines.length * lineHeight).toBeCloseTo(H - 0.085 * H, 6);
    for (const line of lines) {
      const width = fakeContext.measureText(line).width;
      const centre = W / 2 + p['transform.positionX'];
      expect(centre - width / 2).toBeGreaterThanOrEqual(0.08 * W - 1e-9);
      expect(centre + width / 2).toBeLessThanOrEqual(W - 0.08 * W + 1e-9);
    }
  });

  it('without a 2D context keeps the text unwrapped at the centre', () => {
    setSubtitleMeasurementContext(null);
    const element = buildSubtitleTextElement({ index: 0, caption: { text: 'a b', startTime: 0, duration: 1 }, canvasSize: { width: 10, height: 10 } });
    expect(element.params).toMatchObject({ content: 'a b', 'transform.positionX': 0, 'transform.positionY': 0, fontSize: 5 });
  });

  it('inserts all cues as one new top text track in a single undo step', () => {
    const editor = setupEditor();
    expect(insertCaptionChunksAsTextTrack({ editor, captions: [] })).toBeNull();
    const trackId = insertCaptionChunksAsTextTrack({
      editor,
      captions: [
        { text: 'one', startTime: 0, duration: 1 },
        { text: 'two', startTime: 0.5, duration: 1 },
      ],
    });
    const overlay = tracksOf(editor).overlay;
    expect(overlay[0].id).toBe(trackId);
    expect(overlay[0].type).toBe('text');
    expect(overlay[0].elements.map((e) => (e.params as { content: string }).content)).toEqual(['one', 'two']);
    editor.command.undo();
    expect(tracksOf(editor).overlay).toEqual([]);
  });
});
