import { afterEach, describe, expect, it, vi } from 'vitest';
import type { AudioTrack, MediaAsset, SceneTracks, TimelineElement, VideoTrack } from '@/model/timeline/types';
import { asDecodeStage } from '@/render/export/stage-limits';
import { collectAudibleCandidates, collectAudioClips, timelineHasAudio } from './candidates';
import type { AudioContextLike } from './context';
import { collectAudioElements, type MixdownLimits } from './timeline-audio';

const S = 120000;
const base = { trimStart: 0, trimEnd: 0, startTime: 0, duration: 2 * S };
const videoEl = (id: string, extra: Record<string, unknown> = {}) =>
  ({ ...base, id, name: id, type: 'video', mediaId: 'mv', params: {}, ...extra }) as TimelineElement;
const upload = (id: string, extra: Record<string, unknown> = {}) =>
  ({ ...base, id, name: id, type: 'audio', sourceType: 'upload', mediaId: 'ma', params: {}, ...extra }) as TimelineElement;
const library = (id: string) =>
  ({ ...base, id, name: id, type: 'audio', sourceType: 'library', sourceUrl: `https://sounds.invalid/${id}`, params: {} }) as TimelineElement;
const vtrack = (id: string, elements: TimelineElement[], muted = false) => ({ id, name: id, type: 'video', elements, muted, hidden: false }) as VideoTrack;
const atrack = (id: string, elements: TimelineElement[], muted = false) => ({ id, name: id, type: 'audio', elements, muted }) as AudioTrack;
const file = (name: string) => new File([new Uint8Array(4)], name);
const assets: MediaAsset[] = [
  { id: 'mv', type: 'video', hasAudio: true, file: file('v.mp4') },
  { id: 'mq', type: 'video', hasAudio: false, file: file('q.mp4') },
  { id: 'ma', type: 'audio', file: file('a.wav') },
];

const tracks: SceneTracks = {
  overlay: [vtrack('o', [videoEl('over')])],
  main: vtrack('main', [
    videoEl('v'),
    videoEl('separated', { isSourceAudioEnabled: false }),
    videoEl('silent', { mediaId: 'mq' }),
    videoEl('missing', { mediaId: 'gone' }),
    videoEl('empty', { duration: 0 }),
  ]),
  audio: [atrack('a1', [upload('u', { params: { volume: -6 } }), library('lib'), library('broken')]), atrack('a2', [upload('quiet')], true)],
};

describe('audible elements', () => {
  it('keeps enabled audio on unmuted tracks, overlay first', () => {
    expect(collectAudibleCandidates(tracks, assets).map((c) => c.element.id)).toEqual(['over', 'v', 'u', 'lib', 'broken']);
  });

  it('says whether anything is heard', () => {
    const onlyMuted: SceneTracks = { overlay: [], main: vtrack('m', [videoEl('v', { params: { muted: true } })]), audio: [] };
    expect(timelineHasAudio(onlyMuted, assets)).toBe(false);
    expect(timelineHasAudio(tracks, assets)).toBe(true);
  });

  it('lists playback clips with muted tracks marked, library sounds fetched and failures left out', async () => {
    const fetchLibrary = vi.fn(async (url: string) =>
      url.endsWith('broken') ? new Response('', { status: 404 }) : new Response(new Uint8Array(8), { status: 200 }),
    );
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const clips = await collectAudioClips(tracks, assets, fetchLibrary);
    expect(clips.map((c) => [c.id, c.sourceKey, c.muted, Math.round(c.volume * 1000) / 1000])).toEqual([
      ['over', 'mv', false, 1],
      ['v', 'mv', false, 1],
      ['empty', 'mv', false, 1],
      ['u', 'ma', false, 0.501],
      ['lib', 'lib', false, 1],
      ['quiet', 'ma', true, 0],
    ]);
    const lib = clips.find((c) => c.id === 'lib')!;
    expect(lib.file).toBeInstanceOf(File);
    expect((lib.file as File).name).toBe('lib.mp3');
    expect(lib.file.type).toBe('audio/mpeg');
    expect(clips[0]).toMatchObject({ startTime: 0, duration: 2, trimStart: 0 });
    expect(warn).toHaveBeenCalledWith('Failed to fetch library audio:', expect.objectContaining({ message: 'Library audio fetch failed: 404' }));
    warn.mockRestore();
  });
});

describe('the export mixdown when a decode fails', () => {
  const limits: MixdownLimits = { decode: asDecodeStage, mix: (work) => work };
  const only = (asset: MediaAsset): SceneTracks => ({ overlay: [], main: vtrack('m', []), audio: [atrack('a', [upload('u', { mediaId: asset.id })])] });
  const song: MediaAsset = { id: 'song', name: '歌曲.m4a', type: 'audio', duration: 3, file: file('歌曲.m4a') };
  const context = { sampleRate: 44100, createBuffer: vi.fn() } as unknown as AudioContextLike;
  const decoder = (decodeAudioData: () => Promise<AudioBuffer>) =>
    vi.stubGlobal(
      'OfflineAudioContext',
      class {
        decodeAudioData = decodeAudioData;
      },
    );
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it('fails as a whole, naming the file and its limit, when the decode never answers, asked twice', async () => {
    vi.useFakeTimers();
    const decodeAudioData = vi.fn(() => new Promise<AudioBuffer>(() => undefined));
    decoder(decodeAudioData);
    const mixing = collectAudioElements(only(song), [song], context, undefined, limits);
    const failure = expect(mixing).rejects.toThrow('导出失败：「解码素材声音」超过 36 秒没有完成（歌曲.m4a），导出已停止。');
    await vi.advanceTimersByTimeAsync(36_000);
    await failure;
    expect(decodeAudioData).toHaveBeenCalledTimes(2);
  });

  it('leaves out only the element whose decode fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    decoder(async () => Promise.reject(new Error('bad data')));
    expect(await collectAudioElements(only(song), [song], context, undefined, limits)).toEqual([]);
    expect(warn).toHaveBeenCalledWith('Failed to decode audio asset:', expect.objectContaining({ message: 'bad data' }));
    warn.mockRestore();
  });
});
