import { describe, expect, it } from 'vitest';
import { encodeWav, silentWav } from './wav';

const hex = (bytes: ArrayBuffer, from: number, to: number) => Buffer.from(bytes.slice(from, to)).toString('hex');

describe('WAV', () => {
  it('writes the 44-byte header and interleaved 16-bit samples', () => {
    const bytes = encodeWav([Float32Array.from([0, 1, -1, 0.5]), Float32Array.from([2, -2, -0.5, Number.NaN])]);
    expect(bytes.byteLength).toBe(44 + 16);
    expect(hex(bytes, 0, 44)).toBe(
      '52494646' + '34000000' + '57415645' + '666d7420' + '10000000' + '0100' + '0200' + '44ac0000' + '10b10200' + '0400' + '1000' +
        '64617461' + '10000000',
    );
    const view = new DataView(bytes);
    const samples = Array.from({ length: 8 }, (_, i) => view.getInt16(44 + i * 2, true));
    // left, right per frame: 0 | 2→32767, 1→32767 | -2→-32768, -1→-32768 | -0.5→-16384, 0.5→16383 | NaN→0
    expect(samples).toEqual([0, 32767, 32767, -32768, -32768, -16384, 16383, 0]);
  });

  it('duplicates a mono mix and writes silence of a length', () => {
    const bytes = encodeWav([Float32Array.from([0.25])]);
    expect(new DataView(bytes).getInt16(44, true)).toBe(8191);
    expect(new DataView(bytes).getInt16(46, true)).toBe(8191);
    const silence = silentWav(0.1);
    expect(silence.byteLength).toBe(44 + 17640);
    expect(new Uint8Array(silence, 44).every((b) => b === 0)).toBe(true);
  });
});
