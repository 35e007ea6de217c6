/**
 * The media on the system clipboard that a paste event does not show. The desktop web view hands a
 * paste neither a copied picture nor the files copied in a file manager: the picture is read with
 * the clipboard API, the files through the desktop shell, which reads the clipboard's file list
 * itself and hands the page the files the web view then reads from disk.
 */
import { getShellCore } from '@/editor/services/cloud/app-api';
import { getMediaTypeFromFile } from './media-type';

/** Whether a MIME type is one of a picture, a clip or a sound. */
export const isMediaType = (type: string): boolean => getMediaTypeFromFile({ type }) !== null;

const EXTENSIONS: Record<string, string> = { jpeg: 'jpg', 'svg+xml': 'svg', mpeg: 'mp3', quicktime: 'mov', 'x-wav': 'wav' };

/** The name of a pasted picture or sound that came without one: "image.png", "image.jpg", … */
export function pastedFileName(type: string): string {
  const [kind, subtype = 'bin'] = type.split('/');
  return `${kind}.${EXTENSIONS[subtype] ?? subtype}`;
}

export interface SystemClipboardSources {
  /** The clipboard API; asked at once, since the web view lets only the user's paste read it. */
  clipboard?: Pick<Clipboard, 'read'>;
  /** The files copied in a file manager, [] when there are none. */
  copiedFiles?: () => Promise<File[]>;
}

/**
 * The pictures, clips and sounds on the system clipboard: the clipboard's own media first (a
 * copied picture), else the media files copied in a file manager; [] when it holds neither or
 * cannot be read.
 */
export async function readClipboardMedia({ clipboard, copiedFiles }: SystemClipboardSources): Promise<File[]> {
  const reading = clipboard ? clipboard.read().catch(() => null) : Promise.resolve(null);
  const files: File[] = [];
  for (const item of (await reading) ?? []) {
    const type = item.types.find(isMediaType);
    if (!type) continue;
    try {
      files.push(new File([await item.getType(type)], pastedFileName(type), { type }));
    } catch (error) {
      console.warn('Could not read the pasted picture:', error);
    }
  }
  if (files.length > 0 || !copiedFiles) return files;
  try {
    return (await copiedFiles()).filter((file) => isMediaType(file.type));
  } catch (error) {
    console.warn('Could not read the copied files:', error);
    return [];
  }
}

type CopiedFilesCore = { clipboardMediaFiles?: () => Promise<unknown> };

/** The page's reader of the system clipboard inside the desktop shell; none in a browser, whose paste shows it all. */
export function desktopClipboardReader(): (() => Promise<File[]>) | undefined {
  const core = getShellCore() as CopiedFilesCore | null;
  if (!core || typeof navigator === 'undefined') return undefined;
  const copied = core.clipboardMediaFiles;
  const copiedFiles =
    typeof copied === 'function'
      ? async () => {
          const files = await copied.call(core);
          return Array.isArray(files) ? files.filter((file): file is File => file instanceof File) : [];
        }
      : undefined;
  return () => readClipboardMedia({ clipboard: navigator.clipboard, copiedFiles });
}
