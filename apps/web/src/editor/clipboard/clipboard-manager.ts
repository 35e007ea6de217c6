import type { EditorCore } from '@/editor/core/editor-core';
import { Emitter } from '@/editor/core/emitter';
import { copyClipboardEntry, elementsClipboardHandler, keyframesClipboardHandler } from './handlers';
import type { ClipboardEntry, PasteContext } from './types';
import type { MediaTime } from '@/base/wasm/media-time';

/** The editor's own clipboard: one entry of elements or keyframes, for the open project only. */
export class ClipboardManager extends Emitter {
  private entry: ClipboardEntry | null = null;

  constructor(private readonly editor: EditorCore) {
    super();
  }

  private context() {
    return {
      editor: this.editor,
      selectedElements: this.editor.selection.getSelectedElements(),
      selectedKeyframes: this.editor.selection.getSelectedKeyframes(),
    };
  }

  copy(): boolean {
    const entry = copyClipboardEntry(this.context());
    if (!entry) return false;
    this.entry = entry;
    this.notify();
    return true;
  }

  /** Pastes the entry at `time` (the playhead by default); while an agent's change is being stored, once it has been (placed against what is committed then). */
  paste({ time }: { time?: MediaTime } = {}): boolean {
    if (!this.entry) return false;
    this.editor.interaction.whenWritable(() => void this.pasteNow(time));
    return true;
  }

  private pasteNow(time: MediaTime | undefined): boolean {
    const entry = this.entry;
    if (!entry) return false;
    const context: PasteContext = { ...this.context(), time: time ?? this.editor.playback.getCurrentTime() };
    const command =
      entry.type === 'elements'
        ? elementsClipboardHandler.paste({ entry, context })
        : keyframesClipboardHandler.paste({ entry, context });
    if (!command) return false;
    this.editor.command.execute({ command });
    return true;
  }

  getEntry(): ClipboardEntry | null {
    return this.entry;
  }

  hasEntry(): boolean {
    return this.entry !== null;
  }

  /** Forgets the entry; the open project changed, so nothing copied from another one can be pasted. */
  clear(): void {
    if (!this.entry) return;
    this.entry = null;
    this.notify();
  }
}
