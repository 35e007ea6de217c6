import { ALL_FORMATS, BlobSource, EncodedPacketSink, Input, VideoSampleSink, type InputVideoTrack } from 'mediabunny';
import { renderThumbnailDataUrl, thumbnailSize } from './thumbnail';

export interface VideoFileData {
  duration: number;
  width: number;
  height: number;
  /** Average packet rate of the first packets, unrounded. */
  fps: number;
  hasAudio: boolean;
  codec: string | null;
  canDecode: boolean;
  thumbnailUrl?: string;
}

export const NO_VIDEO_TRACK = 'No video track found in the file';
/** The thumbnail shows the key frame at or before this time (the first key frame when none is). */
const THUMBNAIL_TIME_SECONDS = 1;
const PACKET_STATS_COUNT = 100;

/**
 * When the thumbnail's picture starts: a key frame decodes alone, so the thumbnail costs one
 * frame's decoding however far the next key frame is and however large the frames are. Read from
 * the container's index; no frame data is read.
 */
export async function thumbnailTimestamp(track: InputVideoTrack): Promise<number | null> {
  const packets = new EncodedPacketSink(track);
  const key = (await packets.getKeyPacket(THUMBNAIL_TIME_SECONDS, { metadataOnly: true })) ?? (await packets.getFirstKeyPacket({ metadataOnly: true }));
  return key ? key.timestamp : null;
}

/**
 * Probes a video file: duration, display size, frame rate, audio, decodability and a thumbnail.
 * Reads the container's header and index and one key frame, whatever the file's size.
 */
export async function readVideoFile(file: Blob): Promise<VideoFileData> {
  const input = new Input({ source: new BlobSource(file), formats: ALL_FORMATS });
  try {
    const duration = await input.computeDuration();
    const track = await input.getPrimaryVideoTrack();
    if (!track) throw new Error(NO_VIDEO_TRACK);
    const canDecode = await track.canDecode();
    const stats = await track.computePacketStats(PACKET_STATS_COUNT);
    const audio = await input.getPrimaryAudioTrack();
    const width = track.displayWidth;
    const height = track.displayHeight;
    let thumbnailUrl: string | undefined;
    const at = canDecode ? await thumbnailTimestamp(track) : null;
    if (at !== null) {
      const sample = await new VideoSampleSink(track).getSample(at);
      if (sample) {
        try {
          const size = thumbnailSize(width, height);
          thumbnailUrl = renderThumbnailDataUrl(size.width, size.height, (context, w, h) => sample.draw(context, 0, 0, w, h));
        } finally {
          sample.close();
        }
      }
    }
    return { duration, width, height, fps: stats.averagePacketRate, hasAudio: audio !== null, codec: track.codec, canDecode, thumbnailUrl };
  } finally {
    input.dispose();
  }
}
