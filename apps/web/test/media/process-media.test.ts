import { describe, expect, it, vi } from 'vitest';
import { getMediaTypeFromFile, mediaSupportsAudio } from '@/editor/media/media-type';
import { processMediaAssets, type MediaProcessingPlatform } from '@/editor/media/process-media';
import type { VideoFileData } from '@/editor/media/probe';
import { thumbnailSize } from '@/editor/media/thumbnail';
import { showMediaUploadToast, uploadSuccessText } from '@/editor/media/upload-toast';

function platform(overrides: Partial<MediaProcessingPlatform> = {}): MediaProcessingPlatform {
  let n = 0;
  return {
    canStoreFile: async () => ({ canStore: true, reason: 'enough-space', availableBytes: 1e9 }),
    createObjectUrl: () => `blob:${++n}`,
    revokeObjectUrl: vi.fn(),
    loadImage: async () => ({ width: 4000, height: 3000, image: {} as CanvasImageSource }),
    renderThumbnail: (w, h) => `data:image/jpeg;${w}x${h}`,
    readVideoFile: async (): Promise<VideoFileData> => ({ duration: 3, width: 1920, height: 1080, fps: 25.3, hasAudio: true, codec: 'avc', canDecode: true, thumbnailUrl: 'data:t' }),
    readMediaDuration: async () => 7.5,
    yieldToEventLoop: async () => {},
    ...overrides,
  };
}

const file = (name: string, type: string, size = 10) => new File([new Uint8Array(size)], name, { type });

describe('media kinds and thumbnails', () => {
  it.each([
    ['image/png', 'image'],
    ['video/mp4', 'video'],
    ['audio/mpeg', 'audio'],
    ['text/plain', null],
    ['', null],
  ])('%s is %s', (type, kind) => {
    expect(getMediaTypeFromFile({ type })).toBe(kind);
  });

  it('only video and audio carry sound', () => {
    expect([mediaSupportsAudio({ type: 'video' }), mediaSupportsAudio({ type: 'audio' }), mediaSupportsAudio({ type: 'image' }), mediaSupportsAudio(null)]).toEqual([true, true, false, false]);
  });

  it.each([
    [4000, 3000, 960, 720],
    [1920, 1080, 1280, 720],
    [1080, 1920, 405, 720],
    [640, 360, 640, 360],
  ])('%s×%s fits as %s×%s', (w, h, ew, eh) => {
    expect(thumbnailSize(w, h)).toEqual({ width: ew, height: eh });
  });
});

describe('processing files', () => {
  it('imports each kind with its fields, refuses unsupported files and goes on', async () => {
    const notify = { error: vi.fn() };
    const progress: number[] = [];
    const assets = await processMediaAssets(
      [file('notes.txt', 'text/plain'), file('photo.jpg', 'image/jpeg'), file('clip.mp4', 'video/mp4'), file('song.mp3', 'audio/mpeg')],
      { platform: platform(), notify, onProgress: ({ progress: p }) => progress.push(p) },
    );
    expect(notify.error).toHaveBeenCalledWith('Unsupported file type: notes.txt');
    expect(assets.map((a) => a.name)).toEqual(['photo.jpg', 'clip.mp4', 'song.mp3']);
    expect(assets[0]).toMatchObject({ type: 'image', width: 4000, height: 3000, thumbnailUrl: 'data:image/jpeg;960x720' });
    expect(assets[1]).toMatchObject({ type: 'video', duration: 3, width: 1920, height: 1080, fps: 25, hasAudio: true, thumbnailUrl: 'data:t' });
    expect(assets[2]).toMatchObject({ type: 'audio', duration: 7.5 });
    expect(assets[2].thumbnailUrl).toBeUndefined();
    expect(progress).toEqual([25, 50, 75]);
  });

  it('refuses a file that does not fit, naming what it needs and what is left in MB', async () => {
    const notify = { error: vi.fn() };
    const p = platform({ canStoreFile: async () => ({ canStore: false, reason: 'insufficient-space', availableBytes: 2.1 * 1024 * 1024 }) });
    expect(await processMediaAssets([file('big.mp4', 'video/mp4', 6.3 * 1024 * 1024)], { platform: p, notify })).toEqual([]);
    expect(notify.error).toHaveBeenCalledWith('磁盘空间不足：需要 6.3 MB，只剩 2.1 MB。请清理磁盘后重试。', { description: '素材：big.mp4' });
  });

  it('imports a video whose probe fails, without the probed fields', async () => {
    const notify = { error: vi.fn() };
    const p = platform({ readVideoFile: async () => Promise.reject(new Error('No video track found in the file')) });
    const [asset] = await processMediaAssets([file('x.mp4', 'video/mp4')], { platform: p, notify });
    expect(asset).toMatchObject({ name: 'x.mp4', type: 'video' });
    expect(asset.duration).toBeUndefined();
    expect(notify.error).toHaveBeenCalledWith("Couldn't process x.mp4", { description: 'No video track found in the file' });
  });

  it.each([
    ['hevc', 'HEVC cannot be decoded in this browser, so this clip may not preview correctly. Convert it to H.264 MP4 or try importing it in Safari.'],
    ['vp9', 'VP9 cannot be decoded in this browser, so this clip may not preview correctly. Convert it to H.264 MP4 and reimport it.'],
    [null, 'this video codec cannot be decoded in this browser, so this clip may not preview correctly. Convert it to H.264 MP4 and reimport it.'],
  ])('an undecodable %s video still arrives, without a thumbnail', async (codec, description) => {
    const notify = { error: vi.fn() };
    const p = platform({ readVideoFile: async () => ({ duration: 2, width: 10, height: 10, fps: 30, hasAudio: false, codec, canDecode: false }) });
    const [asset] = await processMediaAssets([file('h.mov', 'video/quicktime')], { platform: p, notify });
    expect(asset).toMatchObject({ duration: 2, width: 10, height: 10 });
    expect(asset.thumbnailUrl).toBeUndefined();
    expect(notify.error).toHaveBeenCalledWith("Can't preview h.mov", { description });
  });

  it('a file that fails is reported, its address released, and the rest still import', async () => {
    const notify = { error: vi.fn() };
    const p = platform({ loadImage: async () => Promise.reject(new Error('Could not load image')) });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const assets = await processMediaAssets([file('bad.png', 'image/png'), file('ok.mp3', 'audio/mpeg')], { platform: p, notify });
    expect(assets.map((a) => a.name)).toEqual(['ok.mp3']);
    expect(notify.error).toHaveBeenCalledWith('Failed to process bad.png');
    expect(p.revokeObjectUrl).toHaveBeenCalledWith('blob:1');
  });
});

describe('upload notification', () => {
  it.each([
    [{ uploadedCount: 1, assetNames: ['a.mp4'] }, 'a.mp4 has been uploaded'],
    [{ uploadedCount: 1 }, '1 media asset has been uploaded'],
    [{ uploadedCount: 3 }, '3 media assets have been uploaded'],
    [{ uploadedCount: 0 }, 'No media assets were uploaded'],
  ])('success text for %j', (result, text) => {
    expect(uploadSuccessText(result)).toBe(text);
  });

  it('shows the loading text first and starts the job after the paint', async () => {
    const order: string[] = [];
    const toast = { promise: vi.fn((_p, texts) => order.push(texts.loading + '|' + texts.error)) };
    const result = await showMediaUploadToast(2, async () => (order.push('job'), { uploadedCount: 2 }), { toast, waitForPaint: async () => {}, cloudConfigured: true });
    expect(result.uploadedCount).toBe(2);
    expect(order).toEqual(['Uploading media assets...|Failed to upload media assets', 'job']);
  });

  it('without a cloud set up runs the import and claims no upload', async () => {
    const toast = { promise: vi.fn() };
    const result = await showMediaUploadToast(1, async () => ({ uploadedCount: 1, assetNames: ['a.png'] }), { toast });
    expect(result).toEqual({ uploadedCount: 1, assetNames: ['a.png'] });
    expect(toast.promise).not.toHaveBeenCalled();
  });
});
