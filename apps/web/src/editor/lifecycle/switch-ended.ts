/** What a switch between projects did with the person's work in the project it left, and how that is said. */
import { editDroppedText, editsKeptText, editsNotKeptText } from '@/base/i18n/messages';
import type { ClosedEdits } from '@/editor/core/drafts';

export interface SwitchEnded extends ClosedEdits {
  /** A gesture under way was cancelled. */
  gesture: boolean;
  /** The name of the project the edits were committed to, when the notice names it. */
  savedIn?: string;
  /** Fields opened after the last save's commit, closed writing nothing (their edit came too late). */
  notKept: string[];
}

/** A switch that has ended nothing yet. */
export const nothingEnded = (): SwitchEnded => ({ gesture: false, kept: [], dropped: [], notKept: [] });

/** Adds what one closing of the open drafts did to what the switch ended. */
export function noteClosedEdits(ended: SwitchEnded, closed: ClosedEdits): void {
  ended.kept.push(...closed.kept);
  ended.dropped.push(...closed.dropped);
}

/** How the notice of the person's own switch begins. */
export const PERSONS_SWITCH_LEAD = '正在打开另一个项目';

/**
 * The parts of a notice that say what became of the person's edits: the fields committed as typed
 * (only when `stored`: the project they went into was stored), and each field dropped, with what it held.
 */
export function closedEditsParts(closed: ClosedEdits & { notKept?: ReadonlyArray<string>; savedIn?: string }, { stored = true } = {}): string[] {
  const kept = [...new Set(closed.kept)];
  const notKept = [...new Set(closed.notKept ?? [])];
  return [
    ...(stored && kept.length > 0 ? [editsKeptText(kept, closed.savedIn)] : []),
    ...closed.dropped.map(({ field, text }) => editDroppedText(field, text)),
    ...(notKept.length > 0 ? [editsNotKeptText(notKept)] : []),
  ];
}

/**
 * The notice of what a switch did, after `lead` (`PERSONS_SWITCH_LEAD`, "AI 代理已打开项目「X」");
 * null when it ended nothing. A switch that did not happen (`stored: false`) left the edits it
 * committed in the project still open: it says only what it cancelled or dropped.
 */
export function switchEndedText(lead: string, ended: SwitchEnded, { stored = true } = {}): string | null {
  const parts = [...(ended.gesture ? ['未完成的拖动已取消'] : []), ...closedEditsParts(ended, { stored })];
  return parts.length > 0 ? [lead, ...parts].join('，') : null;
}
