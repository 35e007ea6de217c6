/**
 * Encodes an export's mixed-down sound track to AAC or Opus with WebCodecs and times the packets itself.
 *
 * The muxer's own audio path is not used in the web view: before its first encode it round-trips a
 * test tone through the audio decoder and reads the decoded samples in their own layout, which frees
 * an invalid pointer in WebKitGTK and kills the web process. The web view's encoders also stamp every
 * packet but the first with timestamp 0 and the whole input's duration, so packet times are counted
 * here from each packet's length in samples instead of being read from the encoder.
 */

export type ExportAudioCodec = 'aac' | 'opus';

/** The export's failure texts when the sound cannot be encoded. */
export const NO_AUDIO_ENCODER_MESSAGE = '当前窗口无法编码音频（缺少 AudioEncoder）';
export const NO_AUDIO_PACKETS_MESSAGE = '音频编码器没有输出任何数据';

/** One encoded packet in decode order; times in seconds. */
export interface EncodedAudioPacketData {
  readonly data: Uint8Array;
  readonly timestamp: number;
  readonly duration: number;
}

export interface EncodedAudioTrack {
  readonly decoderConfig: AudioDecoderConfig;
  readonly packets: EncodedAudioPacketData[];
}

/** The part of WebCodecs' audio encoder this module uses. */
export interface AudioEncoderLike {
  configure(config: AudioEncoderConfig): void;
  encode(data: AudioData): void;
  flush(): Promise<void>;
  close(): void;
  readonly encodeQueueSize: number;
  readonly state: string;
}

export type AudioEncoderFactory = (init: AudioEncoderInit) => AudioEncoderLike;
export type AudioDataFactory = (init: AudioDataInit) => AudioData;

/** Frames handed to the encoder per call: about 1.5 s at 44.1 kHz. */
export const AUDIO_ENCODE_CHUNK_FRAMES = 1024 * 64;
const AAC_FRAMES_PER_PACKET = 1024;
const AAC_SAMPLE_RATES = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350];

/** The AAC-LC AudioSpecificConfig of a rate and channel count, or null for a rate AAC has no index for. */
export function aacAudioSpecificConfig(sampleRate: number, numberOfChannels: number): Uint8Array | null {
  const index = AAC_SAMPLE_RATES.indexOf(sampleRate);
  if (index < 0 || numberOfChannels < 1 || numberOfChannels > 7) return null;
  const bits = (2 << 11) | (index << 7) | (numberOfChannels << 3);
  return new Uint8Array([bits >> 8, bits & 0xff]);
}

/** Seconds of sound in one Opus packet, read from its table-of-contents byte (and frame count byte). */
export function opusPacketSeconds(packet: Uint8Array): number {
  if (packet.length === 0) return 0;
  const toc = packet[0];
  const config = toc >> 3;
  let frameMs: number;
  if (config < 12) frameMs = [10, 20, 40, 60][config % 4];
  else if (config < 16) frameMs = [10, 20][config % 2];
  else frameMs = [2.5, 5, 10, 20][config % 4];
  const code = toc & 3;
  const frames = code === 0 ? 1 : code === 3 ? (packet[1] ?? 0) & 0x3f : 2;
  return (frameMs * frames) / 1000;
}

function defaultEncoderFactory(): AudioEncoderFactory {
  const Encoder = (globalThis as { AudioEncoder?: new (init: AudioEncoderInit) => AudioEncoderLike }).AudioEncoder;
  if (!Encoder) throw new Error(NO_AUDIO_ENCODER_MESSAGE);
  return (init) => new Encoder(init);
}

function bytesOf(source: AllowSharedBufferSource): Uint8Array {
  if (ArrayBuffer.isView(source)) return new Uint8Array(source.buffer, source.byteOffset, source.byteLength).slice();
  return new Uint8Array(source).slice();
}

/** Resolves once the encoder's queue is down to two blocks, or it has failed. */
async function roomInQueue(encoder: AudioEncoderLike, failed: () => boolean): Promise<void> {
  while (encoder.encodeQueueSize > 2 && !failed() && encoder.state !== 'closed') await new Promise((resolve) => setTimeout(resolve, 5));
}

/** The decoder configuration the muxer writes: AAC gets a plain AudioSpecificConfig, never an ES descriptor. */
function decoderConfigOf(codec: ExportAudioCodec, audio: AudioBuffer, reported: AudioDecoderConfig | undefined): AudioDecoderConfig {
  const sampleRate = reported?.sampleRate ?? audio.sampleRate;
  const numberOfChannels = reported?.numberOfChannels ?? audio.numberOfChannels;
  if (codec === 'aac') {
    const description = aacAudioSpecificConfig(sampleRate, numberOfChannels) ?? (reported?.description ? bytesOf(reported.description) : undefined);
    return { codec: 'mp4a.40.2', sampleRate, numberOfChannels, ...(description ? { description } : {}) };
  }
  const description = reported?.description ? bytesOf(reported.description) : undefined;
  return { codec: 'opus', sampleRate, numberOfChannels, ...(description ? { description } : {}) };
}

/** Waits on the encoder under a time limit; `release` lets go of the encoder when the limit passes. */
export type EncoderWaitLimit = <T>(work: Promise<T>, release: () => void) => Promise<T>;

/**
 * Encodes the whole buffer. Samples go in as planar 32-bit float blocks, each closed once the encoder
 * holds it; the encoder's queue is kept short. `isCancelled` is asked between blocks. Each wait on
 * the encoder (room in its queue for the next block, the final flush) runs under `limit`; the
 * encoder is closed whatever the outcome.
 */
export async function encodeAudioBuffer({
  audio,
  codec,
  bitrate,
  createEncoder,
  createAudioData = (init) => new AudioData(init),
  isCancelled = () => false,
  limit = (work) => work,
}: {
  audio: AudioBuffer;
  codec: ExportAudioCodec;
  bitrate: number;
  createEncoder?: AudioEncoderFactory;
  createAudioData?: AudioDataFactory;
  isCancelled?: () => boolean;
  limit?: EncoderWaitLimit;
}): Promise<EncodedAudioTrack | null> {
  const factory = createEncoder ?? defaultEncoderFactory();
  const { sampleRate, numberOfChannels, length } = audio;
  const packets: EncodedAudioPacketData[] = [];
  let reported: AudioDecoderConfig | undefined;
  let failure: Error | null = null;
  let elapsed = 0;
  const encoder = factory({
    output: (chunk, meta) => {
      if (meta?.decoderConfig && !reported) reported = meta.decoderConfig;
      const data = new Uint8Array(chunk.byteLength);
      chunk.copyTo(data);
      const duration = codec === 'aac' ? AAC_FRAMES_PER_PACKET / sampleRate : opusPacketSeconds(data);
      packets.push({ data, timestamp: elapsed, duration });
      elapsed += duration;
    },
    error: (error) => {
      failure ??= error instanceof Error ? error : new Error(String(error));
    },
  });
  const close = () => {
    if (encoder.state !== 'closed') encoder.close();
  };
  try {
    encoder.configure({
      codec: codec === 'aac' ? 'mp4a.40.2' : 'opus',
      sampleRate,
      numberOfChannels,
      bitrate,
      ...(codec === 'aac' ? { aac: { format: 'aac' } } : { opus: { format: 'opus' } }),
    } as AudioEncoderConfig);
    for (let start = 0; start < length; start += AUDIO_ENCODE_CHUNK_FRAMES) {
      if (isCancelled()) return null;
      if (failure) throw failure;
      const frames = Math.min(AUDIO_ENCODE_CHUNK_FRAMES, length - start);
      const planes = new Float32Array(frames * numberOfChannels);
      for (let channel = 0; channel < numberOfChannels; channel++) {
        audio.copyFromChannel(planes.subarray(channel * frames, (channel + 1) * frames), channel, start);
      }
      const data = createAudioData({
        format: 'f32-planar',
        sampleRate,
        numberOfFrames: frames,
        numberOfChannels,
        timestamp: Math.round((start / sampleRate) * 1e6),
        data: planes,
      });
      try {
        encoder.encode(data);
      } finally {
        data.close();
      }
      if (encoder.encodeQueueSize > 2) await limit(roomInQueue(encoder, () => failure !== null), close);
    }
    await limit(encoder.flush(), close);
    if (failure) throw failure;
  } finally {
    close();
  }
  if (packets.length === 0) throw new Error(NO_AUDIO_PACKETS_MESSAGE);
  return { decoderConfig: decoderConfigOf(codec, audio, reported), packets };
}
