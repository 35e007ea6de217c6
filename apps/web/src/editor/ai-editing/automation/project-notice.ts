/**
 * The person is told when an agent's call opened another project than the one the editor had open:
 * the editor now shows (and saves) the agent's project.
 */
import type { EditorCore } from '@/editor/core/editor-core';
import type { ZentuAiProjectSummary } from './types';

export const agentOpenedProjectText = (name: string): string => `AI 代理已打开项目「${name}」`;

/** Shows the notice unless `opened` is the project that was open before the call (`previousId`). */
export function tellAgentOpenedProject(editor: EditorCore, previousId: string | null, opened: ZentuAiProjectSummary): void {
  if (opened.id === previousId) return;
  editor.services.toast.info?.(agentOpenedProjectText(opened.name));
}
