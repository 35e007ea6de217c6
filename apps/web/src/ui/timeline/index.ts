/** The timeline panel of the editor page. */
export { TimelinePanel } from './TimelinePanel';
