// The person bringing files in: Ctrl+V reaches the page's paste handler through the window's paste
// event, a drop from the desktop reaches the timeline's drop controller; the files take the time
// the schedule gives them to read. Each file that lands is one clip at the playhead (0 s) with its
// medium, one undo step, in the project the person pasted into.
import { File as NodeFile } from 'node:buffer';
import { act } from '@testing-library/react';
import { isTypableElement } from '@/editor/media/paste-media';
import { FILE_SECONDS, mediaTiming } from './media-platform';
import type { PersonOp, Run } from './run';
import type { MediaFile } from './schedule';

const MIME = { video: 'video/mp4', image: 'image/png', audio: 'audio/mpeg' } as const;
/** A picture has no length of its own: it gets the editor's 5 s. */
const lengthOf = (f: MediaFile) => (f.kind === 'image' ? 5 : FILE_SECONDS);

function expectFiles(run: Run, op: PersonOp, files: MediaFile[]): void {
  for (const f of files) {
    const label = `${f.name}@0+${lengthOf(f)}`;
    op.expected.push(
      run.model.expect({
        label: `${f.name} brought in (op ${op.op})`,
        project: op.origin,
        entry: true,
        detect: (view) => view.extras.some((e) => e.label === label) && view.media.includes(f.name),
        apply: (state, view) => {
          state.extras.push({ ...view.extras.find((e) => e.label === label)! });
          if (!state.media.includes(f.name)) state.media.push(f.name);
        },
      }),
    );
  }
}

const filesOf = (files: MediaFile[]) => files.map((f) => new NodeFile(['{}'], f.name, { type: MIME[f.kind] }) as unknown as File);

export function paste(run: Run, op: PersonOp, files: MediaFile[]): void {
  // With a text field focused the browser pastes text into it; the editor takes nothing.
  if (isTypableElement(document.activeElement)) {
    run.log.push('  the paste goes to the focused text field');
    return;
  }
  mediaTiming.expect(files);
  expectFiles(run, op, files);
  const items = filesOf(files).map((file) => ({ kind: 'file', type: file.type, getAsFile: () => file }));
  const event = Object.assign(new Event('paste', { cancelable: true }), { clipboardData: { items, files: [], types: ['Files'], getData: () => '' } });
  act(() => void window.dispatchEvent(event));
}

/** Files let go above the timeline's rows (a new track on top, at the playhead). */
export function drop(run: Run, op: PersonOp, files: MediaFile[]): void {
  mediaTiming.expect(files);
  expectFiles(run, op, files);
  const dataTransfer = { types: ['Files'], files: filesOf(files), getData: () => '', dropEffect: 'none' };
  const event = { dataTransfer, clientX: 100, clientY: -20, preventDefault: () => {}, stopPropagation: () => {} } as unknown as DragEvent;
  act(() => run.world.controllers.drop.onDrop(event));
}

/** Whether every file of the operation has been read. */
export const intakeRead = (op: PersonOp) => mediaTiming.done((op.files ?? []).map((f) => f.name));
