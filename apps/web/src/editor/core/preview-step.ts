/** How a preview session's release is written: one step of the person's, tracks as they were shown. */
import { BatchCommand, type Command } from '@/editor/commands/command';
import { UpdateProjectSettingsCommand } from '@/editor/commands/project/update-project-settings';
import { TracksSnapshotCommand } from '@/editor/commands/tracks-snapshot';
import type { TProjectSettings } from '@/model/project/types';
import type { SceneTracks } from '@/model/timeline/types';
import type { CommandManager } from '@/editor/commands/command-manager';

export function writePreviewStep(
  editor: { command: CommandManager },
  change: { tracks?: { before: SceneTracks; after: SceneTracks }; settings?: Partial<TProjectSettings> },
): void {
  const commands: Command[] = [];
  if (change.tracks) commands.push(new TracksSnapshotCommand(change.tracks));
  if (change.settings) commands.push(new UpdateProjectSettingsCommand(change.settings));
  if (commands.length === 0) return;
  // Written as shown: not settled again, so the step is what the person saw at the release.
  editor.command.execute({ command: commands.length === 1 ? commands[0]! : new BatchCommand(commands), ripple: false });
}
