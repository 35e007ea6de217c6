/** The bridge's `exportProject`: renders the project in the page, then downloads the file or hands back its bytes as base64. */
import type { EditorCore } from '@/editor/core/editor-core';
import { getExportFileExtension, getExportMimeType, normalizeExportChoice } from '@/render/export/options';
import { floatToFrameRate, type FrameRate } from '@/base/fps/utils';
import type { ExportResult } from '@/editor/lifecycle';
import { someMediaMissingText, type MissingMedia } from '@/model/timeline/missing-media';
import { PROJECT_MISMATCH_CODE } from '@/editor/core/interaction';
import { INVALID_ARGUMENT_CODE, isRecord } from './input';
import { NO_CURRENT_PROJECT_CODE, NO_CURRENT_PROJECT_TEXT } from './no-current-project';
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
  | { success: false; error: string; code: typeof INVALID_ARGUMENT_CODE | typeof NO_CURRENT_PROJECT_CODE | typeof PROJECT_MISMATCH_CODE }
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

/**
 * The answer of an export whose project was closed under it (left, or deleted, by the person): it
 * stopped and nothing was written. Coded as a call of a project that is no longer current is
 * (`no_current_project`, or `project_mismatch` when another is open now), which the desktop answers
 * 409.
 */
function closedUnder(editor: EditorCore, project: { id: string; name: string }): ZentuAiExportResult {
  const open = editor.project.getActiveOrNull();
  const what = `导出期间项目「${project.name}」（id ${project.id}）被关闭或删除，导出已停止，没有写出任何文件。`;
  return open
    ? { success: false, code: PROJECT_MISMATCH_CODE, error: `${what}现在打开的是项目「${open.metadata.name}」（id ${open.metadata.id}）；要导出它请重新发送。` }
    : { success: false, code: NO_CURRENT_PROJECT_CODE, error: `${what}当前没有打开的项目：请先打开或新建一个项目（projects/open 或 projects/create）。` };
}

/**
 * The bridge's export. `signal`: the call's own (its road's), aborted once nobody waits for the
 * answer (its time limit answered, its caller gave up): this export then stops, and no other one (a
 * later call's, the person's own from the export popover) does.
 */
export async function exportProjectFromBridge(
  editor: EditorCore,
  args: unknown,
  deps: { download?: typeof downloadBuffer; signal?: AbortSignal | null } = {},
  call?: AgentCall,
): Promise<ZentuAiExportResult> {
  const record = isRecord(args) ? args : {};
  const read = readExportOptions(args);
  if (read.refused) return read.refused;
  const { choice, fps, raw } = read;
  // The export renders the project open as it starts; when that one closes, the export stops.
  const started = editor.project.getActiveOrNull()?.metadata;
  if (!started) return { success: false, code: NO_CURRENT_PROJECT_CODE, error: NO_CURRENT_PROJECT_TEXT };
  const { id, name } = started;
  const isOpen = () => editor.project.getActiveOrNull()?.metadata.id === id;
  const stopWhenClosed = editor.project.subscribe(() => {
    if (!isOpen() && editor.lifecycle.getExportState().isExporting) editor.lifecycle.cancelExport();
  });
  // An agent's export stops when its own call is given up (the signal of the road the engine passed).
  const signal = deps.signal ?? call?.signal ?? undefined;
  let result: ExportResult;
  try {
    // What the project holds is stored before it is rendered; for an agent's call through its one
    // commit (changing nothing), so a store that fails answers its code.
    if (call) await call.commitWhole('the project as it stands', () => undefined);
    else await editor.save.flush();
    const options = { ...choice, ...(fps ? { fps } : {}), includeAudio: raw.includeAudio === true };
    result = await editor.lifecycle.export({ options, signal });
  } catch (error) {
    if (!isOpen()) return closedUnder(editor, { id, name });
    throw error;
  } finally {
    stopWhenClosed();
  }
  if (!isOpen()) return closedUnder(editor, { id, name });
  // A refusal (every clip's media gone) comes back as it is, with its code and the missing media.
  if (!result.success || !result.buffer) return result;
  const note = missingMediaNote(result);
  const filename = `${editor.project.getActive().metadata.name}${getExportFileExtension(choice)}`;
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
