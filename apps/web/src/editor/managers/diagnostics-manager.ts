import type { EditorCore } from '@/editor/core/editor-core';
import { Emitter } from '@/editor/core/emitter';

export interface DiagnosticDefinition {
  readonly id: string;
  readonly scope: string;
  readonly severity: 'info' | 'caution' | 'error';
  readonly message: string;
  check(editor: EditorCore): boolean;
}

export class DiagnosticsManager extends Emitter {
  private readonly definitions: DiagnosticDefinition[] = [];

  constructor(private readonly editor: EditorCore) {
    super();
  }

  register(definition: DiagnosticDefinition): void {
    this.definitions.push(definition);
    this.notify();
  }

  getActive({ scope }: { scope?: string } = {}): DiagnosticDefinition[] {
    return this.definitions.filter((d) => (scope === undefined || d.scope === scope) && d.check(this.editor));
  }

  override notify(): void {
    super.notify();
  }
}
