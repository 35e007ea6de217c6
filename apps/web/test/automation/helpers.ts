import { vi } from 'vitest';
import { resetZentuAiBridgeModuleState } from '@/editor/ai-editing/automation/bridge';
import type { ZentuAiMediaProcessor } from '@/editor/ai-editing/automation/media-processor';
import type { EditorServices } from '@/editor/core/services';
import { buildStoredEditor } from '../core/stored-editor';

export interface FakeWindow extends EventTarget {
  [key: string]: unknown;
  location: { href: string };
}

/** The profile's disk a stand-in shell reports by default: far more room than any test stores. */
export const ROOMY_VOLUME = { path: '/profile/webview', freeBytes: 1e12, totalBytes: 2e12 };

/**
 * A window stand-in with events; `shell` adds the desktop shell global with the given invoke. The
 * shell answers `storage_volume` (the profile's disk) with `volume` (ROOMY_VOLUME unless given).
 */
export function installWindow(shell?: {
  invoke?: (cmd: string, args?: unknown) => Promise<unknown>;
  dialog?: unknown;
  volume?: () => { path: string; freeBytes: number; totalBytes: number };
}): FakeWindow {
  const win = Object.assign(new EventTarget(), { location: { href: 'zentu://localhost/projects/' } }) as FakeWindow;
  if (shell) {
    const given = shell.invoke ?? (async () => null);
    const volume = shell.volume ?? (() => ROOMY_VOLUME);
    const invoke = async (cmd: string, args?: unknown) => (cmd === 'storage_volume' ? volume() : given(cmd, args));
    win.__ZENTU_SHELL__ = { core: { invoke }, ...(shell.dialog ? { dialog: shell.dialog } : {}) };
  }
  vi.stubGlobal('window', win);
  resetZentuAiBridgeModuleState();
  return win;
}

export { until, STATE_WAIT_MS } from '../wait';

/** Records every project event fired on the window, as "type:projectName". */
export function recordWindowEvents(win: EventTarget): string[] {
  const seen: string[] = [];
  for (const type of ['ready', 'projectChanged', 'projectLoaded']) {
    win.addEventListener(`zentuAI:${type}`, (event) => {
      seen.push(`${type}:${(event as CustomEvent).detail.project.name}`);
    });
  }
  return seen;
}

/**
 * The in-memory media fixture: a "media" file is JSON text describing what a decoder would find,
 * e.g. {"duration": 10, "width": 1920, "height": 1080, "hasAudio": true}. Files of a type other than
 * image, video or audio, and bodies that are not JSON, yield no asset, as undecodable media does.
 */
export const fixtureProcessor: ZentuAiMediaProcessor = async ({ file, onProgress }) => {
  const kind = file.type.split('/')[0];
  if (kind !== 'video' && kind !== 'audio' && kind !== 'image') return null;
  let info: Record<string, unknown>;
  try {
    info = JSON.parse(await file.text());
  } catch {
    return null;
  }
  onProgress?.(100);
  return { name: file.name, type: kind, file, url: `blob:${file.name}`, ...info };
};

export function mediaBase64(info: Record<string, unknown>): string {
  return Buffer.from(JSON.stringify(info)).toString('base64');
}

/** An editor over the real storage layer with an open, empty project named "Test". */
export function setupBridgeEditor(services: Partial<EditorServices> = {}) {
  const { editor } = buildStoredEditor({ services });
  editor.project.createNewProject({ name: 'Test' });
  return editor;
}
