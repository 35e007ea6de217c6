// The sound of a media file as the bytes of a small audio-only file, for the decoders that take a
// whole file (the web view's): the audio packets are copied out of the file without decoding, so
// a long video is never read into memory whole.
import {
  ALL_FORMATS,
  BufferTarget,
  CustomSource,
  EncodedAudioPacketSource,
  EncodedPacketSink,
  Input,
  Mp4OutputFormat,
  Output,
  WavOutputFormat,
  WebMOutputFormat,
  type AudioCodec,
  type OutputFormat,
} from 'mediabunny';

/** Files up to this size are handed to the decoder as they are. */
export const WHOLE_FILE_SOUND_BYTES = 64 * 1024 * 1024;

function containerFor(codec: AudioCodec): OutputFormat | null {
  const formats: OutputFormat[] = [new Mp4OutputFormat({ fastStart: 'in-memory' }), new WebMOutputFormat(), new WavOutputFormat()];
  return formats.find((format) => format.getSupportedAudioCodecs().includes(codec)) ?? null;
}

/**
 * `file` as a source that reads exactly the bytes the demuxer asks for. A long video's audio packets
 * lie between large video frames; reading a margin around each, as a file source does, pulls a
 * good part of the whole file through the page (some 2 GB of a 4 GB clip).
 */
function exactReads(file: Blob): CustomSource {
  return new CustomSource({
    getSize: () => file.size,
    read: async (start, end) => new Uint8Array(await file.slice(start, end).arrayBuffer()),
    prefetchProfile: 'none',
  });
}

/**
 * The primary audio track of `file` alone, as a file in a container that holds its codec; null
 * when the file has no audio track or no audio packets. Fails for a codec no container here holds.
 * Reads the container's index and the audio packets, not the video between them.
 */
export async function extractSoundTrack(file: Blob): Promise<ArrayBuffer | null> {
  const input = new Input({ source: exactReads(file), formats: ALL_FORMATS });
  try {
    const track = await input.getPrimaryAudioTrack();
    if (!track) return null;
    const codec = track.codec;
    const format = codec ? containerFor(codec) : null;
    const decoderConfig = await track.getDecoderConfig();
    if (!codec || !format || !decoderConfig) throw new Error(`The ${codec ?? 'unknown'} sound of this file cannot be copied out for decoding`);
    const target = new BufferTarget();
    const output = new Output({ format, target });
    const source = new EncodedAudioPacketSource(codec);
    output.addAudioTrack(source);
    await output.start();
    let packets = 0;
    for await (const packet of new EncodedPacketSink(track).packets()) {
      await source.add(packet, packets === 0 ? { decoderConfig } : undefined);
      packets += 1;
    }
    if (packets === 0) {
      await output.cancel();
      return null;
    }
    await output.finalize();
    return target.buffer;
  } finally {
    input.dispose();
  }
}

/** The bytes to decode the sound of `file` from: the file itself when small, else its audio track alone. */
export async function soundBytes(file: Blob): Promise<ArrayBuffer | null> {
  if (file.size <= WHOLE_FILE_SOUND_BYTES) return file.arrayBuffer();
  return extractSoundTrack(file);
}
