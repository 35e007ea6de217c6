import type { SceneTracks } from '@/model/timeline/types';
import { Command, type CommandResult } from './command';

/** One undo step between two whole track sets. */
export class TracksSnapshotCommand extends Command {
  constructor(private readonly args: { before: SceneTracks; after: SceneTracks }) {
    super();
  }

  execute(): CommandResult {
    return { tracks: this.args.after };
  }

  undo(): CommandResult {
    return { tracks: this.args.before };
  }
}
