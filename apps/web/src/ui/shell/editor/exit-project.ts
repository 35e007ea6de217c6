/**
 * 退出项目: the project is readied for leaving (its drafts and save, its card picture, each within
 * its limit), then closed, and the projects page opens — only once it is stored. A save refused or
 * unfinished leaves the project open with every edit, and the answer says why (the editor asks the
 * person whether to stay or leave without saving, `leaveWithoutSaving`). The page's performance
 * timeline keeps when each leaving began and when it asked for the projects page (LEAVING_MARKS),
 * so how long the readying took can be read from the page's own clock.
 */
import type { ProjectLifecycle } from '@/editor/lifecycle';
import { exitRefusalReason, type ExitReadiness } from '@/editor/lifecycle/exit';

/** The performance marks of a leaving: its start, and its request to open the projects page. */
export const LEAVING_MARKS = { began: 'zentu:leaving-began', navigates: 'zentu:leaving-navigates' } as const;

/** How 退出项目 ended: left, or refused with why (the project stays open). */
export type LeaveOutcome = { left: true } | { left: false; reason: string };

type Leaving = Pick<ProjectLifecycle, 'prepareExit' | 'closeProject'>;

export async function leaveEditor(lifecycle: Leaving, navigate: () => void): Promise<LeaveOutcome> {
  performance.mark(LEAVING_MARKS.began);
  let readiness: ExitReadiness;
  try {
    readiness = await lifecycle.prepareExit();
  } catch (error) {
    // Readying failed on the way: nothing says the project is stored, so it stays open.
    console.error('Readying the project for leaving failed:', error);
    return { left: false, reason: exitRefusalReason(error) };
  }
  if (!readiness.stored) return { left: false, reason: readiness.reason };
  closeAndNavigate(lifecycle, navigate);
  return { left: true };
}

/** The person chose to leave a project whose save was refused: it is closed as it is stored, the rest let go. */
export function leaveWithoutSaving(lifecycle: Leaving, navigate: () => void): void {
  closeAndNavigate(lifecycle, navigate);
}

function closeAndNavigate(lifecycle: Leaving, navigate: () => void): void {
  try {
    lifecycle.closeProject();
  } catch (error) {
    console.error('Closing the project failed:', error);
  } finally {
    performance.mark(LEAVING_MARKS.navigates);
    navigate();
  }
}
