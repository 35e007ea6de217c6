import type { EditorCore } from '@/editor/core/editor-core';
import { BatchCommand } from '@/editor/commands/command';
import { AddMediaAssetCommand } from '@/editor/commands/media/media-commands';
import { InsertElementCommand } from '@/editor/commands/timeline/element-commands';
import { buildElementFromMedia, toElementDurationTicks } from '@/model/timeline/builders';
import { processMediaAssets, type MediaNotifications, type MediaProcessingPlatform, type ProcessedMediaAsset } from './process-media';
import { NO_CLIPBOARD_MEDIA, sortPastedFiles, type ClipboardMedia, type RefusedPaste } from './system-clipboard';
import { intakeLimitMs } from './intake-bounds';
import { takeIn, type MediaIntake } from './intake';
import { showMediaUploadToast, type PromiseToast } from './upload-toast';
import { PASTE_REFUSAL_REASONS, pasteRefusedTitle } from '@/base/i18n/messages';

/** Whether keyboard input currently goes to a text field (the browser then pastes text). */
export function isTypableElement(element: Element | null): boolean {
  if (!element) return false;
  const tag = element.tagName.toLowerCase();
  if (tag === 'textarea' || tag === 'select') return true;
  if (tag === 'input') {
    const type = ((element as HTMLInputElement).type || 'text').toLowerCase();
    return !['button', 'checkbox', 'radio', 'range', 'color', 'file', 'submit', 'reset', 'image'].includes(type);
  }
  return (element as HTMLElement).isContentEditable === true;
}

/** The files a paste event carries: its media files, and the other files refused by name. */
export function mediaFilesFromClipboard(data: DataTransfer | null): ClipboardMedia {
  if (!data) return NO_CLIPBOARD_MEDIA;
  const files: File[] = [];
  for (const item of Array.from(data.items)) {
    if (item.kind !== 'file') continue;
    const file = item.getAsFile();
    if (file) files.push(file);
  }
  return sortPastedFiles(files);
}


/** One notification per refused file, naming it and saying why. */
export function notifyRefusedPastes(notify: MediaNotifications, refused: ReadonlyArray<RefusedPaste>): void {
  for (const { name, reason } of refused) {
    if (reason === 'not_media') notify.error(`Unsupported file type: ${name}`);
    else notify.error(pasteRefusedTitle(name), { description: PASTE_REFUSAL_REASONS[reason] });
  }
}

export interface PasteMediaDeps {
  editor: EditorCore;
  platform: MediaProcessingPlatform;
  notify: MediaNotifications;
  toast: PromiseToast;
  activeElement: () => Element | null;
  /** Whether a dialog, menu, popover or other overlay is open: the paste then stays the browser's, as a copy does. */
  hasOpenOverlay?(): boolean;
  waitForPaint?: () => Promise<void>;
  createPlaceholderBuffer?: () => AudioBuffer | undefined;
  /**
   * The media on the system clipboard that the event does not show (see system-clipboard.ts);
   * called at once inside the paste, and only for the user's own paste.
   */
  readSystemClipboard?: () => Promise<ClipboardMedia>;
}

function placeholderBuffer(): AudioBuffer | undefined {
  if (typeof AudioBuffer === 'undefined') return undefined;
  return new AudioBuffer({ length: 1, sampleRate: 44100, numberOfChannels: 1 });
}

/**
 * The window paste handler of the editor page (Ctrl+V comes here through the browser's paste):
 * media files on the system clipboard are imported and placed at the playhead, one undoable entry
 * per file, and copied files that cannot be taken are named with the reason; with no file on the
 * system clipboard, the elements or keyframes copied in the editor are pasted. The import is one
 * intake (intake.ts): placed in the project it was pasted in, or, when another has opened by the
 * time the files are processed, nowhere.
 */
export async function handleMediaPaste(event: ClipboardEvent, deps: PasteMediaDeps): Promise<void> {
  if (isTypableElement(deps.activeElement()) || deps.hasOpenOverlay?.()) return;
  event.preventDefault();
  let found = mediaFilesFromClipboard(event.clipboardData);
  const empty = (media: ClipboardMedia) => media.files.length === 0 && media.refused.length === 0;
  if (empty(found) && event.isTrusted && deps.readSystemClipboard) found = await deps.readSystemClipboard();
  const { editor } = deps;
  if (empty(found)) {
    editor.clipboard.paste();
    return;
  }
  notifyRefusedPastes(deps.notify, found.refused);
  const { files } = found;
  if (files.length === 0) return;
  if (!editor.project.getActiveOrNull()) return;
  try {
    await takeIn(editor, (intake) =>
      showMediaUploadToast(
        files.length,
        async () => {
          const assets = await processMediaAssets(files, { platform: deps.platform, notify: deps.notify, limitOf: (file) => intakeLimitMs(file.size) });
          if (!(await intake.mayLand(assets))) return { uploadedCount: 0, assetNames: [] };
          // The landing reads the marks around its steps: it passes the gate whole, after an agent's
          // change being stored (and lands nowhere when the project was left by then), in the scene
          // the files were pasted on.
          const saves = await editor.interaction.writeSoon(() => intake.landInItsScene(() => landPasted(editor, intake, assets, deps))).catch(() => null);
          if (!saves) {
            await intake.mayLand(assets);
            return { uploadedCount: 0, assetNames: [] };
          }
          // Told as uploaded only once stored whole: a medium whose bytes could not be stored was taken back out.
          const stored = (await Promise.all(saves)).filter((s) => s.ok);
          return { uploadedCount: stored.length, assetNames: stored.map((s) => s.name) };
        },
        { toast: deps.toast, waitForPaint: deps.waitForPaint },
      ),
    );
  } catch (error) {
    console.error('Failed to paste media:', error);
  }
}

/** Places each pasted asset at the playhead, one undo step per file, and follows the store of its bytes. */
function landPasted(editor: EditorCore, intake: MediaIntake, assets: ReadonlyArray<ProcessedMediaAsset>, deps: PasteMediaDeps): Array<Promise<{ ok: boolean; name: string }>> {
  const projectId = intake.projectId!;
  const startTime = editor.playback.getCurrentTime();
  const saves: Array<Promise<{ ok: boolean; name: string }>> = [];
  for (const asset of assets) {
    const add = new AddMediaAssetCommand({ projectId, asset });
    const isAudio = asset.type === 'audio';
    const element = buildElementFromMedia({
      mediaId: add.getAssetId(),
      mediaType: asset.type,
      name: asset.name,
      duration: toElementDurationTicks({ seconds: asset.duration }),
      startTime,
      ...(isAudio ? { buffer: (deps.createPlaceholderBuffer ?? placeholderBuffer)() } : {}),
    });
    const insert = new InsertElementCommand({ element, placement: { mode: 'auto', trackType: isAudio ? 'audio' : 'video' } });
    const from = editor.command.mark();
    editor.command.execute({ command: new BatchCommand([add, insert]) });
    const saved = intake.stored(add, asset.file, { from, to: editor.command.mark() });
    saves.push(saved.then((outcome) => ({ ok: outcome.ok, name: asset.name })));
  }
  return saves;
}
