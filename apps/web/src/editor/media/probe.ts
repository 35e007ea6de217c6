import { ALL_FORMATS, BlobSource, Input, VideoSampleSink } from 'mediabunny';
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
const THUMBNAIL_TIME_SECONDS = 1;
const PACKET_STATS_COUNT = 100;

/** Probes a video file: duration, display size, frame rate, audio, decodability and a thumbnail. */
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
    if (canDecode) {
      const sample = await new VideoSampleSink(track).getSample(THUMBNAIL_TIME_SECONDS);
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
