import { describe, expect, it, vi } from 'vitest';
import type { AudioTrack, MediaAsset, SceneTracks, TimelineElement, VideoTrack } from '@/model/timeline/types';
import { collectAudibleCandidates, collectAudioClips, timelineHasAudio } from './candidates';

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
