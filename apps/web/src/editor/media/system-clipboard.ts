/**
 * The media on the system clipboard that a paste event does not show. The desktop web view hands a
 * paste neither a copied picture nor the files copied in a file manager: the picture is read with
 * the clipboard API, the files through the desktop shell, which reads the clipboard's file list
 * itself and hands the page the files the web view then reads from disk, naming the copied paths
 * it left out so that the paste can say which and why.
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

/** A copied file the paste cannot take: its name, and why. */
export interface RefusedPaste {
  readonly name: string;
  readonly reason: 'missing' | 'not_media' | 'unreadable';
}

/** What a paste found on the system clipboard: the media files to import, and the files refused. */
export interface ClipboardMedia {
  readonly files: File[];
  readonly refused: RefusedPaste[];
}

export const NO_CLIPBOARD_MEDIA: ClipboardMedia = Object.freeze({ files: [], refused: [] }) as ClipboardMedia;

export interface SystemClipboardSources {
  /** The clipboard API; asked at once, since the web view lets only the user's paste read it. */
  clipboard?: Pick<Clipboard, 'read'>;
  /** The files copied in a file manager, and the copied paths left out. */
  copiedFiles?: () => Promise<ClipboardMedia>;
}

/** Splits files into the media the editor imports and the rest, refused as no media. */
export function sortPastedFiles(files: ReadonlyArray<File>): ClipboardMedia {
  const media = files.filter((file) => isMediaType(file.type));
  const refused = files.filter((file) => !isMediaType(file.type)).map((file) => ({ name: file.name, reason: 'not_media' as const }));
  return { files: media, refused };
}

/**
 * The pictures, clips and sounds on the system clipboard: the clipboard's own media first (a
 * copied picture), else the files copied in a file manager, those that are no media (or that the
 * shell could not take) refused by name; nothing when it holds neither or cannot be read.
 */
export async function readClipboardMedia({ clipboard, copiedFiles }: SystemClipboardSources): Promise<ClipboardMedia> {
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
  if (files.length > 0) return { files, refused: [] };
  if (!copiedFiles) return NO_CLIPBOARD_MEDIA;
  try {
    const copied = await copiedFiles();
    const sorted = sortPastedFiles(copied.files);
    return { files: sorted.files, refused: [...copied.refused, ...sorted.refused] };
  } catch (error) {
    console.warn('Could not read the copied files:', error);
    return NO_CLIPBOARD_MEDIA;
  }
}

const REASONS = new Set<RefusedPaste['reason']>(['missing', 'not_media', 'unreadable']);

/** The shell's answer ({files, refused}) as the page reads it; anything else holds nothing. */
export function readCopiedFilesAnswer(answer: unknown): ClipboardMedia {
  const { files, refused } = (answer ?? {}) as { files?: unknown; refused?: unknown };
  return {
    files: Array.isArray(files) ? files.filter((file): file is File => file instanceof File) : [],
    refused: Array.isArray(refused)
      ? refused.flatMap((entry) => {
          const { name, reason } = (entry ?? {}) as { name?: unknown; reason?: unknown };
          return typeof name === 'string' && REASONS.has(reason as RefusedPaste['reason']) ? [{ name, reason: reason as RefusedPaste['reason'] }] : [];
        })
      : [],
  };
}

type CopiedFilesCore = { clipboardMediaFiles?: () => Promise<unknown> };

/** The page's reader of the system clipboard inside the desktop shell; none in a browser, whose paste shows it all. */
export function desktopClipboardReader(): (() => Promise<ClipboardMedia>) | undefined {
  const core = getShellCore() as CopiedFilesCore | null;
  if (!core || typeof navigator === 'undefined') return undefined;
  const copied = core.clipboardMediaFiles;
  const copiedFiles = typeof copied === 'function' ? async () => readCopiedFilesAnswer(await copied.call(core)) : undefined;
  return () => readClipboardMedia({ clipboard: navigator.clipboard, copiedFiles });
}
