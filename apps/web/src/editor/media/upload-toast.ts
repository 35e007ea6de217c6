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

/** Wraps an import in a progress notification; the job starts once the notification is painted. */
export async function showMediaUploadToast(
  fileCount: number,
  job: () => Promise<MediaUploadToastResult>,
  { toast, waitForPaint = twoFrames }: { toast: PromiseToast; waitForPaint?: () => Promise<void> },
): Promise<MediaUploadToastResult> {
  const run = waitForPaint().then(job);
  toast.promise(run, {
    loading: `Uploading ${label(fileCount)}...`,
    success: uploadSuccessText,
    error: `Failed to upload ${label(fileCount)}`,
  });
  return run;
}
