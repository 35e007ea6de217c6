/**
 * 退出项目: the project is readied for leaving (its drafts and save, its card picture, each within
 * its limit), then closed, and the projects page opens. Closing and navigating always run, whatever
 * the readying did.
 */
import type { ProjectLifecycle } from '@/editor/lifecycle';

export async function leaveEditor(lifecycle: Pick<ProjectLifecycle, 'prepareExit' | 'closeProject'>, navigate: () => void): Promise<void> {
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
      navigate();
    }
  }
}
