// The person bringing files in: Ctrl+V reaches the page's paste handler through the window's paste
// event, a drop from the desktop reaches the timeline's drop controller; the files take the time
// the schedule gives them to read. Each file that lands is one clip at the playhead (0 s) with its
// medium, one undo step, in the project the person pasted into.
import { File as NodeFile } from 'node:buffer';
import { act } from '@testing-library/react';
import { hasOpenOverlay } from '@/base/hooks/overlay-registry';
import { isTypableElement } from '@/editor/media/paste-media';
import { FILE_FRAME, FILE_SECONDS, mediaTiming } from './media-platform';
import type { ProjectState } from './model';
import type { PersonOp, Run } from './run';
import type { MediaFile } from './schedule';
import { fileHead, storeMark } from './seams';

const MIME = { video: 'video/mp4', image: 'image/png', audio: 'audio/mpeg' } as const;
/** A picture has no length of its own: it gets the editor's 5 s. */
const lengthOf = (f: MediaFile) => (f.kind === 'image' ? 5 : FILE_SECONDS);

/** Whether a project holds no element yet (its background and bookmarks are none). */
const holdsNoElement = (state: ProjectState) => state.extras.length === 0 && Object.keys(state.base).every((id) => id === 'bg' || id === 'bm');

/**
 * What each file should leave: its clip and its medium, stored whole. A file that cannot be read or
 * stored leaves nothing (no clip, no medium, no bytes) and the person is told; the others land. A
 * video whose facts cannot be read is the exception the editor makes: it is kept, with the
 * editor's 5 s, and the person is told it could not be processed.
 */
function expectFiles(run: Run, op: PersonOp, files: MediaFile[]): void {
  op.failing = files.filter((f) => f.fails).map((f) => f.name);
  for (const f of files) {
    const keptUnread = f.fails === 'read' && f.kind === 'video';
    if (f.fails && !keptUnread) continue;
    const label = `${f.name}@0+${keptUnread ? 5 : lengthOf(f)}`;
    op.expected.push(
      run.model.expect({
        label: `${f.name} brought in (op ${op.op})`,
        project: op.origin,
        entry: true,
        detect: (view) => view.extras.some((e) => e.label === label) && view.media.includes(f.name),
        // The first picture or video of a project (an agent's new one) sets its canvas to its size; undoing it keeps the canvas.
        settles: (state) => {
          if (f.kind !== 'audio' && holdsNoElement(state)) state.canvas = `${FILE_FRAME.width}x${FILE_FRAME.height}`;
        },
        apply: (state, view) => {
          state.extras.push({ ...view.extras.find((e) => e.label === label)! });
          if (!state.media.includes(f.name)) state.media.push(f.name);
        },
      }),
    );
  }
}

/** The bytes of a file: `bytes` of them, beginning as a store refuses when the schedule says so. */
export const contentOf = (f: MediaFile) => `${f.fails === 'read' ? '' : storeMark(f.fails)}${fileHead(f.name)}`.padEnd(f.bytes, '.');

const filesOf = (files: MediaFile[]) => files.map((f) => new NodeFile([contentOf(f)], f.name, { type: MIME[f.kind] }) as unknown as File);

export function paste(run: Run, op: PersonOp, files: MediaFile[]): void {
  // With a text field focused the browser pastes text into it; the editor takes nothing.
  if (isTypableElement(document.activeElement)) {
    run.log.push('  the paste goes to the focused text field');
    return;
  }
  // With a popover open (the colour panel) the paste stays the browser's.
  if (hasOpenOverlay()) {
    run.log.push('  the paste goes to the open popover');
    return;
  }
  mediaTiming.expect(files);
  expectFiles(run, op, files);
  for (const f of files) run.bytes.set(f.name, f.bytes);
  const items = filesOf(files).map((file) => ({ kind: 'file', type: file.type, getAsFile: () => file }));
  const event = Object.assign(new Event('paste', { cancelable: true }), { clipboardData: { items, files: [], types: ['Files'], getData: () => '' } });
  act(() => void window.dispatchEvent(event));
}

/** Files let go above the timeline's rows (a new track on top, at the playhead). */
export function drop(run: Run, op: PersonOp, files: MediaFile[]): void {
  const controller = run.world.controllers.drop;
  if (!controller) return void run.log.push('  (the timeline takes no drop on this build)');
  mediaTiming.expect(files);
  expectFiles(run, op, files);
  for (const f of files) run.bytes.set(f.name, f.bytes);
  const dataTransfer = { types: ['Files'], files: filesOf(files), getData: () => '', dropEffect: 'none' };
  const event = { dataTransfer, clientX: 100, clientY: -20, preventDefault: () => {}, stopPropagation: () => {} } as unknown as DragEvent;
  act(() => controller.onDrop(event));
}

/** Whether every file of the operation has been read, and stored when it was to be. */
export const intakeOver = (op: PersonOp) => mediaTiming.done((op.files ?? []).map((f) => f.name));

/** When the operation's last file was read and stored (virtual ms), once all have been. */
export const intakeOverAt = (op: PersonOp) => mediaTiming.doneBy((op.files ?? []).map((f) => f.name));
