import { describe, expect, it, vi } from 'vitest';
import { AUDIO_ENCODE_CHUNK_FRAMES, aacAudioSpecificConfig, encodeAudioBuffer, opusPacketSeconds, type AudioEncoderLike } from './audio-encoding';

/** A sound of `length` frames whose channel c holds c + 1 everywhere. */
function sound(length: number, sampleRate = 44100, numberOfChannels = 2): AudioBuffer {
  return {
    length,
    sampleRate,
    numberOfChannels,
    copyFromChannel(target: Float32Array, channel: number, start: number) {
      target.fill(channel + 1, 0, Math.min(target.length, length - start));
    },
  } as unknown as AudioBuffer;
}

interface FakeData {
  init: AudioDataInit;
  closed: boolean;
  close(): void;
}

/**
 * An encoder that behaves as the desktop web view's does: one packet per 1024 frames, every packet
 * but the first stamped 0 with the whole input's duration, and an ES descriptor as description.
 */
function webViewEncoder({ packetBytes = [0x00], failOnEncode = false } = {}) {
  const configs: AudioEncoderConfig[] = [];
  const inputs: FakeData[] = [];
  let closed = false;
  let pending = 0;
  let emitted = 0;
  let init: AudioEncoderInit;
  const encoder: AudioEncoderLike = {
    configure: (config) => void configs.push(config),
    encode(data) {
      const fake = data as unknown as FakeData;
      expect(fake.closed).toBe(false);
      inputs.push(fake);
      if (failOnEncode) init.error(new DOMException('encoder broke'));
      pending += fake.init.numberOfFrames;
    },
    async flush() {
      for (; pending >= 1024; pending -= 1024) {
        const bytes = new Uint8Array(packetBytes);
        const chunk = { byteLength: bytes.length, timestamp: 0, duration: 185759, copyTo: (d: Uint8Array) => d.set(bytes) };
        const meta = emitted === 0 ? { decoderConfig: { codec: 'mp4a.40.2', sampleRate: 44100, numberOfChannels: 2, description: new Uint8Array([0x03, 0x19]) } } : undefined;
        emitted++;
        init.output(chunk as unknown as EncodedAudioChunk, meta as EncodedAudioChunkMetadata);
      }
    },
    close: () => void (closed = true),
    get encodeQueueSize() {
      return 0;
    },
    get state() {
      return closed ? 'closed' : 'configured';
    },
  };
  const createEncoder = (i: AudioEncoderInit) => ((init = i), encoder);
  const createAudioData = (i: AudioDataInit) => {
    const fake: FakeData = { init: i, closed: false, close: () => void (fake.closed = true) };
    return fake as unknown as AudioData;
  };
  return { createEncoder, createAudioData, configs, inputs, isClosed: () => closed };
}

describe('encodeAudioBuffer', () => {
  it('counts packet times itself, feeds planar blocks it closes, and writes a plain AAC config', async () => {
    const fake = webViewEncoder();
    const frames = AUDIO_ENCODE_CHUNK_FRAMES + 1024 * 3;
    const track = await encodeAudioBuffer({ audio: sound(frames), codec: 'aac', bitrate: 192000, ...fake });
    expect(fake.configs).toEqual([
      { codec: 'mp4a.40.2', sampleRate: 44100, numberOfChannels: 2, bitrate: 192000, aac: { format: 'aac' } },
    ]);
    expect(fake.inputs.map((d) => [d.init.numberOfFrames, d.init.format, d.init.timestamp])).toEqual([
      [AUDIO_ENCODE_CHUNK_FRAMES, 'f32-planar', 0],
      [3072, 'f32-planar', Math.round((AUDIO_ENCODE_CHUNK_FRAMES / 44100) * 1e6)],
    ]);
    expect(fake.inputs.every((d) => d.closed)).toBe(true);
    // Channel planes one after the other: the second block's left plane, then its right.
    const planes = fake.inputs[1].init.data as Float32Array;
    expect([planes[0], planes[3071], planes[3072], planes[6143]]).toEqual([1, 1, 2, 2]);
    expect(track!.packets).toHaveLength(frames / 1024);
    expect(track!.packets.slice(0, 3).map((p) => p.timestamp)).toEqual([0, 1024 / 44100, 2048 / 44100]);
    expect(track!.packets.every((p) => p.duration === 1024 / 44100)).toBe(true);
    // AAC-LC, 44.1 kHz (index 4), two channels.
    expect([...(track!.decoderConfig.description as Uint8Array)]).toEqual([0x12, 0x10]);
    expect(fake.isClosed()).toBe(true);
  });

  it('times Opus packets from their own table-of-contents byte', async () => {
    // Config 31 (CELT, 20 ms), one frame per packet.
    const fake = webViewEncoder({ packetBytes: [(31 << 3) | 0, 0xaa] });
    const track = await encodeAudioBuffer({ audio: sound(4096, 48000), codec: 'opus', bitrate: 64000, ...fake });
    expect(fake.configs[0]).toMatchObject({ codec: 'opus', opus: { format: 'opus' } });
    expect(track!.packets.map((p) => p.timestamp)).toEqual([0, 0.02, 0.04, 0.06]);
    expect(track!.decoderConfig.codec).toBe('opus');
  });

  it('a cancel between blocks ends with null; an encoder error is thrown; both close the encoder', async () => {
    const cancelled = webViewEncoder();
    const isCancelled = vi.fn().mockReturnValueOnce(false).mockReturnValue(true);
    expect(await encodeAudioBuffer({ audio: sound(AUDIO_ENCODE_CHUNK_FRAMES * 3), codec: 'aac', bitrate: 1, isCancelled, ...cancelled })).toBeNull();
    expect(cancelled.inputs).toHaveLength(1);
    expect(cancelled.isClosed()).toBe(true);

    const failing = webViewEncoder({ failOnEncode: true });
    await expect(encodeAudioBuffer({ audio: sound(AUDIO_ENCODE_CHUNK_FRAMES * 2), codec: 'aac', bitrate: 1, ...failing })).rejects.toThrow('encoder broke');
    expect(failing.isClosed()).toBe(true);
  });
});

describe('audio packet headers', () => {
  it.each([
    [[(1 << 3) | 0], 0.02], // SILK NB 20 ms, one frame
    [[(3 << 3) | 0], 0.06], // SILK NB 60 ms
    [[(13 << 3) | 1], 0.04], // hybrid 20 ms, two frames
    [[(16 << 3) | 2], 0.005], // CELT 2.5 ms, two frames
    [[(31 << 3) | 3, 0x83], 0.06], // CELT 20 ms, three frames (code 3 count byte)
    [[], 0],
  ])('Opus packet %o lasts %f s', (bytes, seconds) => {
    expect(opusPacketSeconds(new Uint8Array(bytes))).toBeCloseTo(seconds, 9);
  });

  it.each([
    [48000, 2, [0x11, 0x90]],
    [44100, 1, [0x12, 0x08]],
    [22050, 2, [0x13, 0x90]],
  ])('AAC-LC config for %i Hz, %i channels', (rate, channels, bytes) => {
    expect([...aacAudioSpecificConfig(rate, channels)!]).toEqual(bytes);
  });

  it('has no AAC config for a rate without an index', () => {
    expect(aacAudioSpecificConfig(44000, 2)).toBeNull();
  });
});
