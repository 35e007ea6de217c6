import { describe, expect, it, vi } from 'vitest';
import {
  ALL_FORMATS,
  BufferSource,
  BufferTarget,
  EncodedAudioPacketSource,
  EncodedPacket,
  EncodedPacketSink,
  EncodedVideoPacketSource,
  Input,
  MkvOutputFormat,
  Mp4OutputFormat,
  Output,
} from 'mediabunny';
import { extractSoundTrack, soundBytes, WHOLE_FILE_SOUND_BYTES } from '@/render/audio/track-bytes';

const FRAME_BYTES = 200_000;

/** A Matroska (or MP4) file of 2 s: 60 video frames of 200 kB between 100 opus packets of 20 ms. */
async function clipWithSound(withSound = true, mp4 = false): Promise<Uint8Array> {
  const target = new BufferTarget();
  const output = new Output({ format: mp4 ? new Mp4OutputFormat() : new MkvOutputFormat(), target });
  const videoCodec = mp4 ? 'vp9' : 'vp8';
  const video = new EncodedVideoPacketSource(videoCodec);
  output.addVideoTrack(video, { frameRate: 30 });
  const audio = new EncodedAudioPacketSource('opus');
  if (withSound) output.addAudioTrack(audio);
  await output.start();
  let a = 0;
  for (let v = 0; v < 60; v += 1) {
    const frame = new Uint8Array(FRAME_BYTES).fill(v);
    await video.add(new EncodedPacket(frame, v === 0 ? 'key' : 'delta', v / 30, 1 / 30), v === 0 ? { decoderConfig: { codec: mp4 ? 'vp09.00.10.08' : 'vp8', codedWidth: 64, codedHeight: 64 } } : undefined);
    for (; withSound && a * 0.02 < (v + 1) / 30; a += 1) {
      const data = new Uint8Array(100).fill(a % 251);
      await audio.add(new EncodedPacket(data, 'key', a * 0.02, 0.02), a === 0 ? { decoderConfig: { codec: 'opus', sampleRate: 48000, numberOfChannels: 2 } } : undefined);
    }
  }
  await output.finalize();
  return new Uint8Array(target.buffer!);
}

async function packetsOf(bytes: ArrayBuffer | Uint8Array) {
  const input = new Input({ source: new BufferSource(bytes), formats: ALL_FORMATS });
  const tracks = await input.getTracks();
  const audio = await input.getPrimaryAudioTrack();
  const packets: EncodedPacket[] = [];
  if (audio) for await (const p of new EncodedPacketSink(audio).packets()) packets.push(p);
  return { kinds: tracks.map((t) => t.type), codec: audio?.codec, packets };
}

describe('the sound of a large file', () => {
  it('is its audio packets alone, copied without the video', async () => {
    const clip = await clipWithSound();
    const sound = await extractSoundTrack(new Blob([clip as BlobPart]));
    expect(sound).not.toBeNull();
    const source = await packetsOf(clip);
    const copied = await packetsOf(sound!);
    expect(copied.kinds).toEqual(['audio']);
    expect(copied.codec).toBe('opus');
    expect(copied.packets.map((p) => [p.timestamp, Array.from(p.data.slice(0, 2))])).toEqual(
      source.packets.map((p) => [p.timestamp, Array.from(p.data.slice(0, 2))]),
    );
    expect(sound!.byteLength).toBeLessThan(clip.byteLength / 50);
  });

  it('of an indexed file reads the audio packets, not the video frames between them', async () => {
    const clip = await clipWithSound(true, true);
    const blob = new Blob([clip as BlobPart]);
    const slice = Blob.prototype.slice;
    let read = 0;
    const spy = vi.spyOn(Blob.prototype, 'slice').mockImplementation(function (this: Blob, start?: number, end?: number) {
      const part = slice.call(this, start, end);
      if (this === blob) read += part.size;
      return part;
    });
    try {
      expect(await extractSoundTrack(blob)).not.toBeNull();
    } finally {
      spy.mockRestore();
    }
    expect(read).toBeLessThan(clip.byteLength / 20);
  });

  it('is null for a file without sound, and small files are taken whole', async () => {
    expect(await extractSoundTrack(new Blob([(await clipWithSound(false)) as BlobPart]))).toBeNull();
    const small = await clipWithSound();
    expect(small.byteLength).toBeLessThan(WHOLE_FILE_SOUND_BYTES);
    expect(Buffer.from((await soundBytes(new Blob([small as BlobPart])))!).equals(Buffer.from(small))).toBe(true);
  });
});
