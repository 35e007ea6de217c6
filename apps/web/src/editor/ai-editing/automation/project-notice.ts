/**
 * The person is told when an agent's call opened another project than the one the editor had open:
 * the editor now shows (and saves) the agent's project. What the switch did with the person's work
 * (a drag it had to cancel, the fields it committed as typed, a value it dropped as no whole one) is
 * said in the same notice.
 */
import type { EditorCore } from '@/editor/core/editor-core';
import { nothingEnded, switchEndedText, type SwitchEnded } from '@/editor/lifecycle/switch-ended';
import type { ZentuAiProjectSummary } from './types';

export const agentOpenedProjectText = (name: string): string => `AI 代理已打开项目「${name}」`;

/**
 * Shows the notice unless `opened` is the project that was open before the call (`previousId`) and
 * the switch ended nothing of the person's.
 */
export function tellAgentOpenedProject(editor: EditorCore, previousId: string | null, opened: ZentuAiProjectSummary, ended: SwitchEnded = nothingEnded()): void {
  const lead = agentOpenedProjectText(opened.name);
  const text = switchEndedText(lead, ended) ?? (opened.id === previousId ? null : lead);
  if (text) editor.services.toast.info?.(text);
}
