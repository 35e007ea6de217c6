import type { SceneTracks } from '@/timeline/types';
import { Command } from './command';
import { writeTracks } from './helpers';
import type { CommandEditor } from './command-editor';

/** One undo step between two whole track sets. */
export class TracksSnapshotCommand extends Command {
  constructor(private readonly args: { before: SceneTracks; after: SceneTracks }) {
    super();
  }

  execute(editor: CommandEditor): void {
    writeTracks(editor, this.args.after);
  }

  undo(editor: CommandEditor): void {
    writeTracks(editor, this.args.before);
  }
}
