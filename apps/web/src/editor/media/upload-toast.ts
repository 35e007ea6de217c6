// The progress notification every import of files runs under (media view, paste, timeline drops).
import { isCloudOriginConfigured } from '@/editor/services/cloud/app-api';

export interface MediaUploadToastResult {
  uploadedCount: number;
  assetNames?: ReadonlyArray<string>;
}

export interface PromiseToast {
  promise<T>(promise: Promise<T>, texts: { loading: string; success: (result: T) => string; error: string }): void;
}

const label = (count: number): string => (count === 1 ? 'media asset' : 'media assets');

export function uploadSuccessText(result: MediaUploadToastResult): string {
  if (result.uploadedCount === 1) {
    const name = result.assetNames?.[0];
    return name ? `${name} has been uploaded` : '1 media asset has been uploaded';
  }
  if (result.uploadedCount > 1) return `${result.uploadedCount} media assets have been uploaded`;
  return 'No media assets were uploaded';
}

const twoFrames = (): Promise<void> =>
  typeof requestAnimationFrame === 'function'
    ? new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())))
    : Promise.resolve();

/**
 * Wraps an import in a progress notification; the job starts once the notification is painted.
 * Without a cloud set up nothing leaves the machine, so the job runs without the notification,
 * whose texts speak of uploading.
 */
export async function showMediaUploadToast(
  fileCount: number,
  job: () => Promise<MediaUploadToastResult>,
  {
    toast,
    waitForPaint = twoFrames,
    cloudConfigured = isCloudOriginConfigured(),
  }: { toast: PromiseToast; waitForPaint?: () => Promise<void>; cloudConfigured?: boolean },
): Promise<MediaUploadToastResult> {
  if (!cloudConfigured) return job();
  const run = waitForPaint().then(job);
  toast.promise(run, {
    loading: `Uploading ${label(fileCount)}...`,
    success: uploadSuccessText,
    error: `Failed to upload ${label(fileCount)}`,
  });
  return run;
}
