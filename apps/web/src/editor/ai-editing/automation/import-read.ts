/** Turns a media item into a File from whichever source it names: a File, a Blob, base64 text, an address, or a path through the shell. */
import { presentString } from './input';
import { ZentuAiImportError } from './import-failure';
import { readThroughShell } from './import-shell';
import { decodeBase64, guessMimeType, sourceTypeOf, type ImportReport as Report } from './import-source';
import type { ZentuAiImportErrorCode, ZentuAiMediaInput } from './types';

const FILE_URL_MESSAGE =
  'file:// URLs cannot be fetched by ordinary browser pages. Use File, Blob, an HTTP(S) url, localPath with the server route, or tauriPath in 墨维AI剪辑 desktop.';

function fetchCode(status: number): ZentuAiImportErrorCode {
  if (status === 401) return 'fetch_401';
  if (status === 403) return 'fetch_403';
  if (status === 404) return 'fetch_404';
  return 'fetch_failed';
}

async function fetchAsFile(args: {
  address: string;
  name: string;
  mimeType?: string;
  token?: string;
  signal?: AbortSignal;
  report: Report;
}): Promise<File> {
  const { address, name, mimeType, token, signal, report } = args;
  if (address.trim().toLowerCase().startsWith('file://')) {
    throw new ZentuAiImportError(FILE_URL_MESSAGE, 'local_path_not_supported_in_browser');
  }
  const headers: Record<string, string> = {};
  if (token) headers['x-zentu-local-media-token'] = token;
  const response = await fetch(address, { headers, signal });
  if (!response.ok) {
    throw new ZentuAiImportError(`Could not fetch ${name}: ${response.status}`, fetchCode(response.status), response.status);
  }
  const lengthHeader = response.headers.get('content-length');
  const total = lengthHeader !== null && Number.isFinite(Number(lengthHeader)) ? Number(lengthHeader) : undefined;
  const type = mimeType || response.headers.get('content-type') || '';
  let blob: Blob;
  if (!response.body) {
    blob = new Blob([await response.arrayBuffer()], { type });
    report({ stage: 'fetching', progress: 100, bytesLoaded: blob.size, bytesTotal: total ?? blob.size });
  } else {
    const reader = response.body.getReader();
    const chunks: Uint8Array[] = [];
    let loaded = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      chunks.push(value.slice());
      loaded += value.byteLength;
      const progress = total !== undefined && total > 0 ? Math.min(100, Math.round((loaded / total) * 100)) : 0;
      report({ stage: 'fetching', progress, bytesLoaded: loaded, bytesTotal: total });
    }
    report({ stage: 'fetching', progress: 100, bytesLoaded: loaded, bytesTotal: total ?? loaded });
    blob = new Blob(chunks as BlobPart[], { type });
  }
  return new File([blob], name, { type: mimeType || blob.type });
}

/** The item's bytes as a File; `chunkBytes` sizes the shell's reads of a path. */
export async function obtainFile(item: ZentuAiMediaInput, signal: AbortSignal | undefined, report: Report, chunkBytes?: number): Promise<File> {
  const source = sourceTypeOf(item);
  const name = item.name ?? '';
  switch (source) {
    case 'file': {
      const file = item.file!;
      report({ stage: 'fetching', progress: 100, bytesLoaded: file.size, bytesTotal: file.size });
      return file;
    }
    case 'blob': {
      const blob = item.blob!;
      const type = presentString(item.mimeType) ?? presentString(blob.type) ?? guessMimeType(name) ?? '';
      report({ stage: 'fetching', progress: 100, bytesLoaded: blob.size, bytesTotal: blob.size });
      return new File([blob], name, { type });
    }
    case 'base64': {
      let text = String(item.base64);
      let mime = presentString(item.mimeType) ?? guessMimeType(name);
      const match = /^data:([^;,]*)(;[^,]*)?,/i.exec(text);
      if (match) {
        text = text.slice(match[0].length);
        mime = mime ?? (presentString(match[1]) || undefined);
      }
      const bytes = decodeBase64(text);
      report({ stage: 'fetching', progress: 100, bytesLoaded: bytes.byteLength, bytesTotal: bytes.byteLength });
      return new File([bytes as BlobPart], name, { type: mime ?? 'application/octet-stream' });
    }
    case 'localPath':
      return fetchAsFile({
        address: `/api/ai-editing/local-media?path=${encodeURIComponent(item.localPath!)}`,
        name,
        mimeType: presentString(item.mimeType),
        token: presentString(item.localMediaToken),
        signal,
        report,
      });
    case 'tauriPath':
      return readThroughShell(item, report, chunkBytes);
    case 'url':
      return fetchAsFile({
        address: item.url!,
        name,
        mimeType: presentString(item.mimeType) ?? guessMimeType(name),
        token: presentString(item.localMediaToken),
        signal,
        report,
      });
    default:
      throw new ZentuAiImportError(
        `Media item ${name} must provide file, blob, base64, url, localPath, or tauriPath.`,
        'missing_media_source',
      );
  }
}
