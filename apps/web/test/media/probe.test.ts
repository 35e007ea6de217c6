import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { ALL_FORMATS, BlobSource, Input } from 'mediabunny';
import { thumbnailTimestamp } from '@/editor/media/probe';

const dir = mkdtempSync(join(tmpdir(), 'zentu-probe-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

/** A 3 s 30 fps H.264 clip with a key frame every `gop` frames (B-frames where `bframes`). */
function clip(gop: number, bframes: boolean): Blob {
  const path = join(dir, `gop-${gop}-${bframes}.mp4`);
  execFileSync('ffmpeg', [
    '-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=64x36:rate=30:duration=3',
    '-c:v', 'libx264', '-preset', bframes ? 'medium' : 'ultrafast', '-bf', bframes ? '2' : '0',
    '-g', String(gop), '-keyint_min', String(gop), '-sc_threshold', '0', '-pix_fmt', 'yuv420p', path,
  ]);
  return new Blob([readFileSync(path)], { type: 'video/mp4' });
}

describe('the thumbnail picture', () => {
  it.each([
    { gop: 90, bframes: false, at: 0 }, // one key frame: the first
    { gop: 45, bframes: true, at: 0 }, // the next key frame is past one second
    { gop: 15, bframes: false, at: 1 }, // a key frame at one second
    { gop: 12, bframes: true, at: 0.8 }, // the last key frame before one second
  ])('is the key frame at or before one second (gop $gop, B-frames $bframes)', async ({ gop, bframes, at }) => {
    const input = new Input({ source: new BlobSource(clip(gop, bframes)), formats: ALL_FORMATS });
    try {
      const track = await input.getPrimaryVideoTrack();
      expect(await thumbnailTimestamp(track!)).toBeCloseTo(at, 3);
    } finally {
      input.dispose();
    }
  });
});
