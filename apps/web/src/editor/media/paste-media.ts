import type { EditorCore } from '@/editor/core/editor-core';
import { BatchCommand } from '@/editor/commands/command';
import { AddMediaAssetCommand } from '@/editor/commands/media/media-commands';
import { InsertElementCommand } from '@/editor/commands/timeline/element-commands';
import { buildElementFromMedia, toElementDurationTicks } from '@/model/timeline/builders';
import { processMediaAssets, type MediaNotifications, type MediaProcessingPlatform } from './process-media';
import { isMediaType } from './system-clipboard';
import { settleMediaSave } from './unsaved-media';
import { showMediaUploadToast, type PromiseToast } from './upload-toast';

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

export function mediaFilesFromClipboard(data: DataTransfer | null): File[] {
  if (!data) return [];
  const files: File[] = [];
  for (const item of Array.from(data.items)) {
    if (item.kind !== 'file' || !isMediaType(item.type)) continue;
    const file = item.getAsFile();
    if (file) files.push(file);
  }
  return files;
}

export interface PasteMediaDeps {
  editor: EditorCore;
  platform: MediaProcessingPlatform;
  notify: MediaNotifications;
  toast: PromiseToast;
  activeElement: () => Element | null;
  waitForPaint?: () => Promise<void>;
  createPlaceholderBuffer?: () => AudioBuffer | undefined;
  /**
   * The media on the system clipboard that the event does not show (see system-clipboard.ts);
   * called at once inside the paste, and only for the user's own paste.
   */
  readSystemClipboard?: () => Promise<File[]>;
}

function placeholderBuffer(): AudioBuffer | undefined {
  if (typeof AudioBuffer === 'undefined') return undefined;
  return new AudioBuffer({ length: 1, sampleRate: 44100, numberOfChannels: 1 });
}

/**
 * The window paste handler of the editor page (Ctrl+V comes here through the browser's paste):
 * media files on the system clipboard are imported and placed at the playhead, one undoable entry
 * per file; without any, the elements or keyframes copied in the editor are pasted.
 */
export async function handleMediaPaste(event: ClipboardEvent, deps: PasteMediaDeps): Promise<void> {
  if (isTypableElement(deps.activeElement())) return;
  event.preventDefault();
  let files = mediaFilesFromClipboard(event.clipboardData);
  if (files.length === 0 && event.isTrusted && deps.readSystemClipboard) files = await deps.readSystemClipboard();
  const { editor } = deps;
  if (files.length === 0) {
    editor.clipboard.paste();
    return;
  }
  const project = editor.project.getActiveOrNull();
  if (!project) return;
  const projectId = project.metadata.id;
  try {
    await showMediaUploadToast(
      files.length,
      async () => {
        const assets = await processMediaAssets(files, { platform: deps.platform, notify: deps.notify });
        const startTime = editor.playback.getCurrentTime();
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
          editor.command.execute({ command: new BatchCommand([add, insert]) });
          void settleMediaSave(editor, add);
        }
        return { uploadedCount: assets.length, assetNames: assets.map((a) => a.name) };
      },
      { toast: deps.toast, waitForPaint: deps.waitForPaint },
    );
  } catch (error) {
    console.error('Failed to paste media:', error);
  }
}
