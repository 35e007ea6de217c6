// A file of an authorized folder as a File that the web view reads from disk itself: the shell
// answers a hidden file input of the page with it, so none of its bytes pass through the page.
import { getShellCore } from '@/editor/services/cloud/app-api';
import { missingFileError } from './import-failure';

export interface LocalMediaFile {
  /** Read by the web view from the file on disk; its own name and type are not the file's. */
  file: File;
  /** The canonical path, the file's name, its MIME type by extension and its size when opened. */
  path: string;
  name: string;
  mimeType: string;
  size: number;
}

type PickingCore = { localMediaFile?: (path: string) => Promise<unknown> };

/**
 * The file at `path`, or null when the shell offers no such road or cannot take it now (the
 * caller reads the file another way). The shell's refusals (outside the authorized folders, not a
 * file, …) are thrown as errors with its text.
 */
export async function openLocalMediaFile(path: string): Promise<LocalMediaFile | null> {
  const core = getShellCore() as PickingCore | null;
  if (!core || typeof core.localMediaFile !== 'function') return null;
  let picked: unknown;
  try {
    picked = await core.localMediaFile(path);
  } catch (error) {
    if (error instanceof Error && (error as Error & { code?: unknown }).code === 'pick_unavailable') {
      console.warn('[zentu-ai] the shell could not hand the page the file; reading it through the shell instead:', error.message);
      return null;
    }
    // The shell refuses with the read command's text; a path naming no file is told as such.
    const text = error instanceof Error ? error.message : String(error);
    throw missingFileError(path, text) ?? (error instanceof Error ? error : new Error(text));
  }
  const p = picked as Partial<Record<'file' | 'path' | 'name' | 'mime_type' | 'size', unknown>> | null;
  if (!p || !(p.file instanceof Blob)) return null;
  const file = p.file instanceof File ? p.file : new File([p.file], 'media');
  return {
    file,
    path: typeof p.path === 'string' ? p.path : path,
    name: typeof p.name === 'string' && p.name ? p.name : 'media',
    mimeType: typeof p.mime_type === 'string' ? p.mime_type : '',
    size: typeof p.size === 'number' ? p.size : file.size,
  };
}
