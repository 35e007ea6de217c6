/**
 * 退出项目: the project is readied for leaving (its drafts and save, its card picture, each within
 * its limit), then closed, and the projects page opens. Closing and navigating always run, whatever
 * the readying did. The page's performance timeline keeps when each leaving began and when it
 * asked for the projects page (LEAVING_MARKS), so how long the readying took can be read from the
 * page's own clock.
 */
import type { ProjectLifecycle } from '@/editor/lifecycle';

/** The performance marks of a leaving: its start, and its request to open the projects page. */
export const LEAVING_MARKS = { began: 'zentu:leaving-began', navigates: 'zentu:leaving-navigates' } as const;

export async function leaveEditor(lifecycle: Pick<ProjectLifecycle, 'prepareExit' | 'closeProject'>, navigate: () => void): Promise<void> {
  performance.mark(LEAVING_MARKS.began);
  try {
    await lifecycle.prepareExit();
  } catch (error) {
    console.error('Readying the project for leaving failed:', error);
  } finally {
    try {
      lifecycle.closeProject();
    } catch (error) {
      console.error('Closing the project failed:', error);
    } finally {
      performance.mark(LEAVING_MARKS.navigates);
      navigate();
    }
  }
}
