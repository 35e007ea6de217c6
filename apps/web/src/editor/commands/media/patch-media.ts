// A record kept on a medium (its cloud upload), as a step: its undo gives back the medium as it was.
import type { MediaAsset } from '@/model/timeline/types';
import { Command, type CommandResult } from '../command';
import type { CommandEditor } from '../command-editor';

export class PatchMediaCommand extends Command {
  private previous: MediaAsset | null = null;

  constructor(
    private readonly assetId: string,
    private readonly patch: Partial<Omit<MediaAsset, 'id'>>,
  ) {
    super();
  }

  /** The medium as patched, or null when the project has none of that id. */
  execute(editor: CommandEditor): CommandResult | void {
    const assets = editor.media.getAssets();
    const current = assets.find((a) => a.id === this.assetId);
    this.previous = current ?? null;
    if (!current) return;
    const patched = { ...current, ...this.patch, id: this.assetId } as MediaAsset;
    return { assets: assets.map((a) => (a.id === this.assetId ? patched : a)) };
  }

  undo(editor: CommandEditor): CommandResult | void {
    const previous = this.previous;
    if (!previous) return;
    return { assets: editor.media.getAssets().map((a) => (a.id === this.assetId ? previous : a)) };
  }
}
