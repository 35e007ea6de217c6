import type { TProject, TProjectSettings } from '@/model/project/types';
import { Command, type CommandResult, type SettingsChange } from '../command';
import type { CommandEditor } from '../command-editor';

/** The project's settings with these merged in, changed now. */
export function mergedSettings(project: TProject, settings: Partial<TProjectSettings>): SettingsChange {
  return { settings: { ...project.settings, ...settings }, updatedAt: new Date() };
}

/** Merges settings into the active project's, as of now; undo gives back the settings and time before. */
export class UpdateProjectSettingsCommand extends Command {
  private previous: { settings: TProjectSettings; updatedAt: Date } | null = null;

  constructor(private readonly settings: Partial<TProjectSettings>) {
    super();
  }

  execute(editor: CommandEditor): CommandResult {
    const project = editor.project.getActiveOrNull();
    if (!project) throw new Error('No active project');
    this.previous = { settings: project.settings, updatedAt: project.metadata.updatedAt };
    return { settings: mergedSettings(project, this.settings) };
  }

  undo(_editor: CommandEditor): CommandResult | void {
    if (this.previous) return { settings: this.previous };
  }
}
