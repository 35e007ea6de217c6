/**
 * The person is told when an agent's call opened another project than the one the editor had open:
 * the editor now shows (and saves) the agent's project. What the switch ended of the person's work
 * (a drag it had to cancel, an unfinished edit it did not keep) is said in the same notice.
 */
import type { EditorCore } from '@/editor/core/editor-core';
import { switchEndedText, type SwitchEnded } from '@/editor/lifecycle/switch-ended';
import type { ZentuAiProjectSummary } from './types';

export const agentOpenedProjectText = (name: string): string => `AI 代理已打开项目「${name}」`;

const NOTHING_ENDED: SwitchEnded = { gesture: false, unfinishedEdit: false };

/**
 * Shows the notice unless `opened` is the project that was open before the call (`previousId`) and
 * the switch ended nothing of the person's.
 */
export function tellAgentOpenedProject(editor: EditorCore, previousId: string | null, opened: ZentuAiProjectSummary, ended: SwitchEnded = NOTHING_ENDED): void {
  const lead = agentOpenedProjectText(opened.name);
  const text = switchEndedText(lead, ended) ?? (opened.id === previousId ? null : lead);
  if (text) editor.services.toast.info?.(text);
}
