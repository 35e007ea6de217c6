import { describe, expect, it } from 'vitest';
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
  Output,
} from 'mediabunny';
import { extractSoundTrack, soundBytes, WHOLE_FILE_SOUND_BYTES } from '@/render/audio/track-bytes';

const FRAME_BYTES = 200_000;

/** A Matroska file of 2 s: 60 video frames of 200 kB between 100 opus packets of 20 ms. */
async function clipWithSound(withSound = true): Promise<Uint8Array> {
  const target = new BufferTarget();
  const output = new Output({ format: new MkvOutputFormat(), target });
  const video = new EncodedVideoPacketSource('vp8');
  output.addVideoTrack(video, { frameRate: 30 });
  const audio = new EncodedAudioPacketSource('opus');
  if (withSound) output.addAudioTrack(audio);
  await output.start();
  let a = 0;
  for (let v = 0; v < 60; v += 1) {
    const frame = new Uint8Array(FRAME_BYTES).fill(v);
    await video.add(new EncodedPacket(frame, v === 0 ? 'key' : 'delta', v / 30, 1 / 30), v === 0 ? { decoderConfig: { codec: 'vp8', codedWidth: 64, codedHeight: 64 } } : undefined);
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

  it('is null for a file without sound, and small files are taken whole', async () => {
    expect(await extractSoundTrack(new Blob([(await clipWithSound(false)) as BlobPart]))).toBeNull();
    const small = await clipWithSound();
    expect(small.byteLength).toBeLessThan(WHOLE_FILE_SOUND_BYTES);
    expect(Buffer.from((await soundBytes(new Blob([small as BlobPart])))!).equals(Buffer.from(small))).toBe(true);
  });
});
