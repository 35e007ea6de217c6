// 16-bit stereo PCM WAV at 44100 Hz: the file form of a timeline's mix.

export const WAV_SAMPLE_RATE = 44100;
export const WAV_HEADER_BYTES = 44;

/** Left and right interleaved into one WAV; a mono mix is written to both sides. */
export function encodeWav(channels: ReadonlyArray<Float32Array>): ArrayBuffer {
  const left = channels[0] ?? new Float32Array(0);
  const right = channels[1] ?? left;
  const frames = left.length;
  const dataSize = frames * 4;
  const bytes = new ArrayBuffer(WAV_HEADER_BYTES + dataSize);
  const view = new DataView(bytes);
  const text = (offset: number, value: string) => {
    for (let i = 0; i < value.length; i += 1) view.setUint8(offset + i, value.charCodeAt(i));
  };
  text(0, 'RIFF');
  view.setUint32(4, 36 + dataSize, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 2, true);
  view.setUint32(24, WAV_SAMPLE_RATE, true);
  view.setUint32(28, WAV_SAMPLE_RATE * 4, true);
  view.setUint16(32, 4, true);
  view.setUint16(34, 16, true);
  text(36, 'data');
  view.setUint32(40, dataSize, true);
  let offset = WAV_HEADER_BYTES;
  for (let i = 0; i < frames; i += 1) {
    view.setInt16(offset, toInt16(left[i]), true);
    view.setInt16(offset + 2, toInt16(right[i] ?? 0), true);
    offset += 4;
  }
  return bytes;
}

/** Clamped to −1..1, negatives scaled by 32768 and positives by 32767, the fraction dropped. */
function toInt16(sample: number): number {
  const s = Number.isNaN(sample) ? 0 : Math.max(-1, Math.min(1, sample));
  return Math.trunc(s < 0 ? s * 32768 : s * 32767);
}

/** A WAV of stereo silence lasting `seconds` (ceil(seconds × 44100) frames). */
export function silentWav(seconds: number): ArrayBuffer {
  const frames = Math.ceil(seconds * WAV_SAMPLE_RATE);
  const silence = new Float32Array(frames);
  return encodeWav([silence, silence]);
}
