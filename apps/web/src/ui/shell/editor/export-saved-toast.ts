// After an export is handed to the download: a toast naming the file and where it went. Inside the
// desktop shell the shell reports the file it saved (its folder and final name, which may carry a
// " (n)" suffix) and the toast offers to open that folder; in a browser the file goes to the
// browser's own download folder.
import { toast } from '@/ui/kit/toaster';
import { getShellCore, type ShellCore } from '@/editor/services/cloud/app-api';

export const DOWNLOAD_SAVED_EVENT = 'zentu-download-saved';
export const DOWNLOAD_FAILED_EVENT = 'zentu-download-failed';
/** How long the shell's report is awaited before the toast falls back to the requested name. */
const REPORT_WAIT_MS = 30_000;
const TOAST_MS = 10_000;

export type DownloadReport = { saved: { path: string; folder: string; fileName: string } } | { failed: { fileName: string; error: string } };

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/** The shell's report of the next download that ends, or null when none comes within the wait. */
export function waitForDownloadReport(target: Window = window, waitMs = REPORT_WAIT_MS): Promise<DownloadReport | null> {
  return new Promise((resolve) => {
    const finish = (report: DownloadReport | null) => {
      target.removeEventListener(DOWNLOAD_SAVED_EVENT, onSaved);
      target.removeEventListener(DOWNLOAD_FAILED_EVENT, onFailed);
      clearTimeout(timer);
      resolve(report);
    };
    const detail = (event: Event) => ((event as CustomEvent).detail ?? {}) as Record<string, unknown>;
    const onSaved = (event: Event) => {
      const d = detail(event);
      if (!text(d.folder)) return;
      finish({ saved: { path: text(d.path), folder: text(d.folder), fileName: text(d.fileName) } });
    };
    const onFailed = (event: Event) => {
      const d = detail(event);
      finish({ failed: { fileName: text(d.fileName), error: text(d.error) } });
    };
    const timer = setTimeout(() => finish(null), waitMs);
    target.addEventListener(DOWNLOAD_SAVED_EVENT, onSaved);
    target.addEventListener(DOWNLOAD_FAILED_EVENT, onFailed);
  });
}

/** Opens the folder through the shell; a refusal is shown, not thrown. */
async function openFolder(core: ShellCore, folder: string): Promise<void> {
  try {
    await core.invoke('open_folder', { path: folder });
  } catch (error) {
    const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
    toast.error('打开文件夹失败', { description: message || '请重试' });
  }
}

/**
 * Runs the download and then tells where the file went. `download` starts the browser download of
 * `fileName`; the shell's report is listened for before it starts, so a fast save is not missed.
 */
export async function downloadWithSavedToast(fileName: string, download: () => void, core: ShellCore | null = getShellCore()): Promise<void> {
  if (!core) {
    download();
    toast.success(`已导出 ${fileName}`, { description: '已保存到浏览器的下载文件夹', duration: TOAST_MS });
    return;
  }
  const report = waitForDownloadReport();
  download();
  const outcome = await report;
  if (outcome && 'failed' in outcome) {
    toast.error(`${outcome.failed.fileName || fileName} 保存失败`, { description: outcome.failed.error || '请重试', duration: TOAST_MS });
    return;
  }
  if (!outcome) {
    toast.success(`已导出 ${fileName}`, { description: '正在保存到下载文件夹', duration: TOAST_MS });
    return;
  }
  const { folder, fileName: saved } = outcome.saved;
  toast.success(`已导出 ${saved || fileName}`, {
    description: `保存在 ${folder}`,
    duration: TOAST_MS,
    action: { label: '打开文件夹', onClick: () => void openFolder(core, folder) },
  });
}
