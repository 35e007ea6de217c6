import { describe, expect, it } from 'vitest';
import { wholeSoundSink } from './playback-platform';

function fakeBuffer(length: number) {
  const channels: Float32Array[] = [];
  return {
    length,
    channels,
    copyToChannel(data: Float32Array, c: number) {
      channels[c] = data.slice();
    },
  };
}

async function drain(iterator: AsyncIterator<{ buffer: unknown; timestamp: number }>) {
  const out: Array<{ timestamp: number; channels: number[][] }> = [];
  for (let next = await iterator.next(); !next.done; next = await iterator.next()) {
    const buffer = next.value.buffer as ReturnType<typeof fakeBuffer>;
    out.push({ timestamp: next.value.timestamp, channels: buffer.channels.map((c) => [...c]) });
  }
  return out;
}

describe('wholeSoundSink', () => {
  const left = Float32Array.from({ length: 10 }, (_, i) => i);
  const right = Float32Array.from({ length: 10 }, (_, i) => -i);
  const sink = wholeSoundSink([left, right], 4, (length) => fakeBuffer(length) as unknown as AudioBuffer);

  it.each([
    [0, [0, 1, 2]],
    [1.5, [1, 2]],
    [2.9, [2]],
    [3, []],
    [-1, [0, 1, 2]],
  ])('from %f s yields the one-second slices starting at %o s', async (from, seconds) => {
    expect((await drain(sink.buffers(from))).map((b) => b.timestamp)).toEqual(seconds);
  });

  it('slices keep every channel and the short tail', async () => {
    const slices = await drain(sink.buffers(1));
    expect(slices[0].channels).toEqual([[4, 5, 6, 7], [-4, -5, -6, -7]]);
    expect(slices[1].channels).toEqual([[8, 9], [-8, -9]]);
  });
});
