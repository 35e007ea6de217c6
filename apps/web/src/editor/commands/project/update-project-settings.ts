import type { TProjectSettings } from '@/model/project/types';
import { Command } from '../command';
import type { CommandEditor } from '../command-editor';

export class UpdateProjectSettingsCommand extends Command {
  private previous: { settings: TProjectSettings; updatedAt: Date } | null = null;

  constructor(private readonly settings: Partial<TProjectSettings>) {
    super();
  }

  execute(editor: CommandEditor): void {
    const project = editor.project.getActiveOrNull();
    if (!project) throw new Error('No active project');
    this.previous = { settings: project.settings, updatedAt: project.metadata.updatedAt };
    editor.project.setActiveProject({
      project: {
        ...project,
        settings: { ...project.settings, ...this.settings },
        metadata: { ...project.metadata, updatedAt: new Date() },
      },
    });
    editor.project.markDirty();
  }

  undo(editor: CommandEditor): void {
    const project = editor.project.getActiveOrNull();
    if (!project || !this.previous) return;
    editor.project.setActiveProject({
      project: { ...project, settings: this.previous.settings, metadata: { ...project.metadata, updatedAt: this.previous.updatedAt } },
    });
    editor.project.markDirty();
  }
}
