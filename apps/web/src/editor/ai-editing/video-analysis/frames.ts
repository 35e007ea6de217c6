// Sampling an asset's pictures for analysis: the media library's decoder at the sample fractions,
// and the browser's video element as the fallback when the decoder gives no frame.
import { ALL_FORMATS, BlobSource, Input, VideoSampleSink, type VideoSample } from 'mediabunny';
import { releaseMediaElement } from '@/base/utils/media-element';
import { renderThumbnailDataUrl, thumbnailSize } from '@/editor/media/thumbnail';
import { describeAnalysisError, formatAnalysisTime } from './types';

export const FRAME_SAMPLES = [0.03, 0.1, 0.22, 0.36, 0.5, 0.64, 0.78, 0.92] as const;
export const BROWSER_METADATA_TIMEOUT_MS = 8000;
export const BROWSER_SEEK_TIMEOUT_MS = 5000;
export const BROWSER_DEFAULT_LENGTH_SECONDS = 8;

export interface SampledFrame {
  timeSeconds: number;
  thumbnailDataUrl: string;
}

export interface FrameSampling {
  frames: SampledFrame[];
  durationSeconds?: number;
  width?: number;
  height?: number;
  warnings: string[];
}

/** Sample times of the decoder path: length × f, clamped to the length. */
export function decoderSampleTimes(length: number): number[] {
  return FRAME_SAMPLES.map((f) => Math.min(length, Math.max(0, length * f)));
}

/** Sample times of the browser fallback: clamped to 0…length − 0.05, duplicates removed. */
export function browserSampleTimes(length: number | undefined): number[] {
  const l = length !== undefined && length > 0 ? length : BROWSER_DEFAULT_LENGTH_SECONDS;
  const times: number[] = [];
  for (const f of FRAME_SAMPLES) {
    const t = Math.min(Math.max(0, l - 0.05), Math.max(0, l * f));
    if (!times.includes(t)) times.push(t);
  }
  return times;
}

/**
 * Frames through the media library; `durationSeconds` etc. are set when the container could be read.
 * `onFrame` hears of each frame as soon as it is drawn.
 */
export async function sampleFramesWithDecoder(file: Blob, onFrame?: (frame: SampledFrame) => void): Promise<FrameSampling> {
  const result: FrameSampling = { frames: [], warnings: [] };
  const input = new Input({ source: new BlobSource(file), formats: ALL_FORMATS });
  try {
    const length = await input.computeDuration();
    result.durationSeconds = length;
    const track = await input.getPrimaryVideoTrack();
    if (!track) {
      result.warnings.push('没有检测到主视频轨，跳过关键帧抽取。');
      return result;
    }
    result.width = track.displayWidth;
    result.height = track.displayHeight;
    const sink = new VideoSampleSink(track);
    const size = thumbnailSize(track.displayWidth, track.displayHeight);
    const times = decoderSampleTimes(length);
    const keep = (t: number, sample: VideoSample) => {
      try {
        const thumbnailDataUrl = renderThumbnailDataUrl(size.width, size.height, (context, w, h) => sample.draw(context, 0, 0, w, h));
        const frame = { timeSeconds: t, thumbnailDataUrl };
        result.frames.push(frame);
        onFrame?.(frame);
      } finally {
        sample.close();
      }
    };
    // One decoding pass over all times; should it fail part-way, the remaining times are fetched
    // one by one so that a bad spot costs only its own frame.
    let next = 0;
    try {
      for await (const sample of sink.samplesAtTimestamps(times)) {
        const t = times[next];
        next += 1;
        try {
          if (sample) keep(t, sample);
        } catch (error) {
          result.warnings.push(`${formatAnalysisTime(t)} 抽帧失败：${describeAnalysisError(error)}`);
        }
      }
    } catch {
      // continued below
    }
    for (; next < times.length; next += 1) {
      const t = times[next];
      try {
        const sample = await sink.getSample(t);
        if (sample) keep(t, sample);
      } catch (error) {
        result.warnings.push(`${formatAnalysisTime(t)} 抽帧失败：${describeAnalysisError(error)}`);
      }
    }
  } catch (error) {
    result.warnings.push(`视频容器解析失败：${describeAnalysisError(error)}`);
  } finally {
    input.dispose();
  }
  return result;
}

function waitFor(video: HTMLVideoElement, event: string, timeoutMs: number, errorText: string, timeoutText: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const done = (fn: () => void) => {
      clearTimeout(timer);
      video.removeEventListener(event, onOk);
      video.removeEventListener('error', onError);
      fn();
    };
    const onOk = () => done(resolve);
    const onError = () => done(() => reject(new Error(errorText)));
    const timer = setTimeout(() => done(() => reject(new Error(timeoutText))), timeoutMs);
    video.addEventListener(event, onOk);
    video.addEventListener('error', onError);
  });
}

/** Frames through a muted video element drawn onto a canvas; fails when no frame at all was drawn. */
export async function sampleFramesWithBrowser(
  file: Blob,
  known: { durationSeconds?: number; width?: number; height?: number },
): Promise<FrameSampling & { width: number; height: number }> {
  const url = URL.createObjectURL(file);
  const video = document.createElement('video');
  video.muted = true;
  video.playsInline = true;
  video.crossOrigin = 'anonymous';
  video.preload = 'metadata';
  try {
    const loaded = waitFor(video, 'loadedmetadata', BROWSER_METADATA_TIMEOUT_MS, '视频 metadata 加载失败。', '视频 metadata 加载超时。');
    video.src = url;
    await loaded;
    const length = Number.isFinite(video.duration) && video.duration > 0 ? video.duration : known.durationSeconds;
    const width = video.videoWidth || known.width;
    const height = video.videoHeight || known.height;
    if (!width || !height) throw new Error('无法读取视频宽高。');
    const size = thumbnailSize(width, height);
    const frames: SampledFrame[] = [];
    for (const t of browserSampleTimes(length)) {
      const label = `${t.toFixed(2)}s`;
      try {
        const seeked = waitFor(video, 'seeked', BROWSER_SEEK_TIMEOUT_MS, `视频 seek 到 ${label} 失败。`, `视频 seek 到 ${label} 超时。`);
        video.currentTime = t;
        await seeked;
        const thumbnailDataUrl = renderThumbnailDataUrl(size.width, size.height, (context, w, h) => context.drawImage(video, 0, 0, w, h));
        frames.push({ timeSeconds: t, thumbnailDataUrl });
      } catch {
        // a failed time only skips that frame
      }
    }
    if (frames.length === 0) throw new Error('没有从浏览器 video/canvas 兜底中抽到可用帧。');
    return { frames, warnings: [], durationSeconds: length, width, height };
  } finally {
    releaseMediaElement(video);
    URL.revokeObjectURL(url);
  }
}
