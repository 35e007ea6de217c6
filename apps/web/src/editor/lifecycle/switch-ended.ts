/** What a switch between projects ended of the person's work in the project it left, and how that is said. */

export interface SwitchEnded {
  /** A gesture under way was cancelled. */
  gesture: boolean;
  /** A field held no whole value (a half-typed colour, a "-" in a number field) and was dropped. */
  unfinishedEdit: boolean;
}

/** How the notice of the person's own switch begins. */
export const PERSONS_SWITCH_LEAD = '正在打开另一个项目';

/**
 * The notice of what a switch ended, after `lead` (`PERSONS_SWITCH_LEAD`, "AI 代理已打开项目「X」");
 * null when it ended nothing.
 */
export function switchEndedText(lead: string, ended: SwitchEnded): string | null {
  const parts = [ended.gesture ? '未完成的拖动已取消' : '', ended.unfinishedEdit ? '未完成的编辑没有保存' : ''].filter(Boolean);
  return parts.length > 0 ? [lead, ...parts].join('，') : null;
}
