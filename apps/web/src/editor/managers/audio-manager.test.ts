import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeContext, FakePlatform } from '@/render/audio/fake-audio.test-support';
import type { EditorCore } from '@/editor/core/editor-core';
import type { AudioTrack, TimelineElement } from '@/model/timeline/types';
import { S, setTracks, setupEditor, tracksOf } from '../../../test/core/fixtures';
import { AudioManager } from './audio-manager';

const upload = (id: string, start: number, duration: number) =>
  ({ id, name: id, type: 'audio', sourceType: 'upload', mediaId: 'ma', startTime: start * S, duration: duration * S, trimStart: 0, trimEnd: 0, params: {} }) as TimelineElement;
const audioTrack = (id: string, elements: TimelineElement[], muted = false) => ({ id, name: id, type: 'audio', elements, muted }) as AudioTrack;

describe('audio manager bound to playback', () => {
  let editor: EditorCore;
  let ctx: FakeContext;
  let platform: FakePlatform;
  let audio: AudioManager;
  let master: { gain: { value: number } } | null;
  const clipsStarted = () => new Set(ctx.starts.filter((s) => !s.source.stopped).map((s) => s.clip));

  beforeEach(() => {
    editor = setupEditor();
    editor.media.setAssets({ assets: [{ id: 'ma', type: 'audio', file: new File([new Uint8Array(4)], 'a.wav') }] });
    setTracks(editor, { audio: [audioTrack('t1', [upload('one', 0, 10)]), audioTrack('t2', [upload('two', 0, 10)])] });
    ctx = new FakeContext();
    platform = new FakePlatform(ctx);
    master = null;
    audio = new AudioManager(editor, {
      createContext: () => {
        const context = ctx as unknown as BaseAudioContext;
        const createGain = ctx.createGain.bind(ctx);
        ctx.createGain = () => {
          const gain = createGain();
          master ??= gain;
          return gain;
        };
        return context;
      },
      platform,
    });
  });

  afterEach(() => {
    audio.dispose();
    editor.playback.pause();
  });

  it('plays on play, stops on pause and follows the player volume', async () => {
    editor.playback.play();
    await platform.advance(0);
    expect(clipsStarted()).toEqual(new Set(['one', 'two']));
    expect(audio.getStats()).toMatchObject({ generation: 1, playing: true });
    editor.playback.setVolume({ volume: 0.25 });
    expect(master!.gain.value).toBe(0.25);
    editor.playback.pause();
    expect(clipsStarted()).toEqual(new Set());
    expect(audio.getStats().playing).toBe(false);
  });

  it('restarts at the sought time while playing, and stops while scrubbing', async () => {
    editor.playback.play();
    await platform.advance(0);
    editor.playback.seek({ time: 4 * S });
    await platform.advance(0);
    expect(audio.getStats().generation).toBe(2);
    expect(platform.sinkRequests.slice(-2).map((r) => r.from)).toEqual([4, 4]);
    editor.playback.setScrubbing({ isScrubbing: true });
    editor.playback.seek({ time: 6 * S });
    expect(audio.getStats().playing).toBe(false);
  });

  it('muting a track while playing restarts without that track\'s clips', async () => {
    editor.playback.play();
    await platform.advance(0);
    const tracks = tracksOf(editor);
    editor.timeline.updateTracks({ ...tracks, audio: [tracks.audio[0], { ...tracks.audio[1], muted: true }] });
    await platform.advance(0);
    expect(platform.cleared).toBeGreaterThan(0);
    expect(clipsStarted()).toEqual(new Set(['one']));
    expect(audio.getStats().generation).toBe(2);
  });
});
