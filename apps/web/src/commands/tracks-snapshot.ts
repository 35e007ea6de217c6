import type { SceneTracks } from '@/timeline/types';
import { Command } from './command';
import { writeTracks } from './helpers';

/** One undo step between two whole track sets. */
export class TracksSnapshotCommand extends Command {
  constructor(private readonly args: { before: SceneTracks; after: SceneTracks }) {
    super();
  }

  execute(): void {
    writeTracks(this.args.after);
  }

  undo(): void {
    writeTracks(this.args.before);
  }
}
