/** The bridge's `exportProject`: renders the project in the page, then downloads the file or hands back its bytes as base64. */
import type { EditorCore } from '@/editor/core/editor-core';
import { getExportFileExtension, getExportMimeType, normalizeExportChoice } from '@/render/export/options';
import { floatToFrameRate, type FrameRate } from '@/base/fps/utils';
import type { ExportResult } from '@/editor/lifecycle';
import { someMediaMissingText, type MissingMedia } from '@/model/timeline/missing-media';
import { INVALID_ARGUMENT_CODE, isRecord } from './input';
import { checkFrameRate } from './input-limits';
import type { AgentCall } from './agent-call';
import { buildProjectSnapshot } from './snapshot';
import { timelineStillSpans, type StillSpan } from './still-spans';

/** What an export that succeeded says of clips whose media are gone: which, and a sentence on it. */
interface MissingMediaNote {
  missingMedia?: ReadonlyArray<MissingMedia>;
  warnings?: string[];
}

export type ZentuAiExportResult =
  | ExportResult
  | { success: false; error: string; code: typeof INVALID_ARGUMENT_CODE }
  | ({ success: true; downloaded: true; filename: string } & MissingMediaNote)
  | ({
      success: true;
      bufferBase64: string;
      byteLength: number;
      mimeType: string;
      filename: string;
      durationSeconds: number;
      stillSpans: StillSpan[];
    } & MissingMediaNote);

function missingMediaNote(result: ExportResult): MissingMediaNote {
  const missing = result.missingMedia ?? [];
  return missing.length > 0 ? { missingMedia: missing, warnings: [someMediaMissingText(missing)] } : {};
}

/** The desktop gave up on a bridge call: a running export stops (it answers as cancelled). */
export function cancelBridgeCall(editor: EditorCore, method: string): void {
  const lifecycle = editor.lifecycle;
  if (method === 'exportProject' && lifecycle.getExportState().isExporting) lifecycle.cancelExport();
}

/** How far a running bridge call has got (0 to 1); null when the page cannot tell. */
export function bridgeCallProgress(editor: EditorCore, method: string): number | null {
  if (method !== 'exportProject') return null;
  const state = editor.lifecycle.getExportState();
  return state.isExporting ? state.progress : null;
}

const BASE64_SLICE = 32768;

/** Standard base64 of `bytes`, converted in slices so that no single step is too large. */
export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let offset = 0; offset < bytes.length; offset += BASE64_SLICE) {
    binary += String.fromCharCode(...bytes.subarray(offset, offset + BASE64_SLICE));
  }
  return btoa(binary);
}

/**
 * A frame rate record as given, a number converted to the nearest standard or exact rate, or absent;
 * a rate outside 1 to 120 frames per second is refused.
 */
function frameRateOf(raw: unknown): FrameRate | undefined {
  if (raw === undefined || raw === null) return undefined;
  if (isRecord(raw) && typeof raw.numerator === 'number' && typeof raw.denominator === 'number') {
    checkFrameRate('options.fps', raw.numerator / raw.denominator, raw);
    return { numerator: raw.numerator, denominator: raw.denominator };
  }
  checkFrameRate('options.fps', typeof raw === 'number' ? raw : Number.NaN, raw);
  return floatToFrameRate(raw as number);
}

export function downloadBuffer({ buffer, filename, mimeType }: { buffer: ArrayBuffer; filename: string; mimeType: string }): void {
  const url = URL.createObjectURL(new Blob([buffer], { type: mimeType }));
  const link = document.createElement('a');
  link.href = url;
  link.download = filename;
  document.body.appendChild(link);
  link.click();
  link.remove();
  URL.revokeObjectURL(url);
}

/**
 * An export's options read without the project: the format and quality chosen and the frame rate,
 * or the answer that refuses them (refused options are the caller's to mend: the answer carries the
 * input refusal's code).
 */
export function readExportOptions(
  args: unknown,
): { refused: ZentuAiExportResult } | { refused: null; choice: ReturnType<typeof normalizeExportChoice>; fps: ReturnType<typeof frameRateOf>; raw: Record<string, unknown> } {
  const record = isRecord(args) ? args : {};
  const raw = isRecord(record.options) ? record.options : {};
  try {
    return { refused: null, choice: normalizeExportChoice(raw), fps: frameRateOf(raw.fps), raw };
  } catch (error) {
    return { refused: { success: false, error: error instanceof Error ? error.message : String(error), code: INVALID_ARGUMENT_CODE } };
  }
}

export async function exportProjectFromBridge(
  editor: EditorCore,
  args: unknown,
  deps: { download?: typeof downloadBuffer } = {},
  call?: AgentCall,
): Promise<ZentuAiExportResult> {
  const record = isRecord(args) ? args : {};
  const read = readExportOptions(args);
  if (read.refused) return read.refused;
  const { choice, fps, raw } = read;
  // What the project holds is stored before it is rendered; for an agent's call through its one
  // commit (changing nothing), so a store that fails answers its code.
  if (call) await call.commitWhole('the project as it stands', () => undefined);
  else await editor.save.flush();
  const options = { ...choice, ...(fps ? { fps } : {}), includeAudio: raw.includeAudio === true };
  const result = await editor.lifecycle.export({ options });
  // A refusal (every clip's media gone) comes back as it is, with its code and the missing media.
  if (!result.success || !result.buffer) return result;
  const note = missingMediaNote(result);
  const name = editor.project.getActiveOrNull()?.metadata.name ?? 'export';
  const filename = `${name}${getExportFileExtension(choice)}`;
  const mimeType = getExportMimeType(choice);
  if (record.download === false) {
    const bytes = new Uint8Array(result.buffer);
    const durationSeconds = buildProjectSnapshot(editor).project.durationSeconds;
    // Where the picture is meant to stand still, for the validation of the saved file.
    const stillSpans = timelineStillSpans(editor.scenes.getActiveScene().tracks, editor.media.getAssets());
    return { success: true, bufferBase64: bytesToBase64(bytes), byteLength: bytes.byteLength, mimeType, filename, durationSeconds, stillSpans, ...note };
  }
  (deps.download ?? downloadBuffer)({ buffer: result.buffer, filename, mimeType });
  return { success: true, downloaded: true, filename, ...note };
}
