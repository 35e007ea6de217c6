// Whether two media assets hold the same source file, so that a second import of a file is known
// as the same sound: the same asset, the same recorded local path, or the same size and content.
import type { ZentuAiAsset } from './types';

/** Bytes hashed at a time: the content digest never holds more of a file than this. */
export const DIGEST_SLICE_BYTES = 8 * 1024 * 1024;

/** The local file an import recorded (by `tauriPath` or `localPath`), or undefined. */
export function recordedSourcePath(asset: Pick<ZentuAiAsset, 'source'>): string | undefined {
  const source = asset.source;
  if (!source || (source.type !== 'tauriPath' && source.type !== 'localPath')) return undefined;
  return source.path.trim() === '' ? undefined : source.path;
}

const digests = new WeakMap<Blob, Promise<string>>();

function hex(bytes: ArrayBuffer): string {
  return Array.from(new Uint8Array(bytes), (b) => b.toString(16).padStart(2, '0')).join('');
}

/**
 * The SHA-256 of the SHA-256 digests of the file's 8 MiB slices, in order: one pass over the file,
 * a slice at a time. Kept per file object, so a file is read once however often it is compared.
 */
export function contentDigest(file: Blob): Promise<string> {
  let digest = digests.get(file);
  if (!digest) {
    digest = (async () => {
      const parts: Uint8Array[] = [];
      let offset = 0;
      do {
        const slice = await file.slice(offset, offset + DIGEST_SLICE_BYTES).arrayBuffer();
        parts.push(new Uint8Array(await crypto.subtle.digest('SHA-256', slice)));
        offset += DIGEST_SLICE_BYTES;
      } while (offset < file.size);
      const joined = new Uint8Array(parts.length * 32);
      parts.forEach((part, i) => joined.set(part, i * 32));
      return hex(await crypto.subtle.digest('SHA-256', joined));
    })();
    digests.set(file, digest);
    // A read that failed is tried again next time rather than remembered.
    digest.catch(() => digests.delete(file));
  }
  return digest;
}

/**
 * Whether `a` and `b` hold the same source file: the same asset id, the same recorded local path,
 * or files of the same non-zero size whose contents hash alike. A file that cannot be read counts
 * as different.
 */
export async function sameSourceFile(a: ZentuAiAsset, b: ZentuAiAsset): Promise<boolean> {
  if (a.id === b.id) return true;
  const pathA = recordedSourcePath(a);
  if (pathA !== undefined && pathA === recordedSourcePath(b)) return true;
  if (!a.file || !b.file || a.file.size === 0 || a.file.size !== b.file.size) return false;
  try {
    const [digestA, digestB] = await Promise.all([contentDigest(a.file), contentDigest(b.file)]);
    return digestA === digestB;
  } catch {
    return false;
  }
}
