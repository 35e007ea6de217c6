// @vitest-environment jsdom
// Editing a text in place on a real editor: the words typed show over the element through a draft
// session (agents do not wait for it), stay shown over what another write leaves, and leaving the
// box writes them as one step into the element as committed then.
import { act, fireEvent, render } from '@testing-library/react';
import { beforeAll, describe, expect, it } from 'vitest';
import { EditorContext } from '@/editor/core/use-editor';
import type { TimelineElement } from '@/model/timeline/types';
import { setTracks, setupEditor, text, track, tracksOf } from '../../../../test/core/fixtures';
import type { PreviewViewport } from '../use-preview-viewport';
import { TextEditOverlay } from './TextEditOverlay';

beforeAll(() => {
  // jsdom draws no text: every character measures 10 px.
  HTMLCanvasElement.prototype.getContext = (() => ({ font: '', textBaseline: 'middle', measureText: (s: string) => ({ width: s.length * 10 }) })) as never;
});

const viewport = { geometry: { scale: 1 }, positionToOverlay: ({ positionX, positionY }: { positionX: number; positionY: number }) => ({ x: positionX, y: positionY }) } as unknown as PreviewViewport;
const paramsOf = (tracks: ReturnType<typeof tracksOf>) => (tracks.overlay[0].elements[0] as TimelineElement).params;

describe('editing a text on the preview', () => {
  it('shows the words over what another write leaves, and leaving writes them as one step into the element as it is then', () => {
    const editor = setupEditor();
    setTracks(editor, { overlay: [track('tt', 'text', [text('t', 0, 2)])] });
    editor.command.clear();
    const done: string[] = [];
    const view = render(
      <EditorContext.Provider value={editor}>
        <TextEditOverlay editor={editor} viewport={viewport} target={{ trackId: 'tt', elementId: 't' }} onDone={() => done.push('done')} />
      </EditorContext.Provider>,
    );
    const box = view.getByTestId('text-edit-overlay');
    fireEvent.input(box, { target: { value: '你好' } });
    expect([paramsOf(editor.timeline.getPreviewTracks()!).content, paramsOf(tracksOf(editor)).content === '你好', editor.interaction.inFlight().gesture]).toEqual(['你好', false, false]);

    act(() => editor.timeline.updateElements({ updates: [{ trackId: 'tt', elementId: 't', patch: { params: { color: '#00ff00' } } }] }));
    expect(paramsOf(editor.timeline.getPreviewTracks()!)).toMatchObject({ content: '你好', color: '#00ff00' });

    fireEvent.keyDown(box, { key: 'Escape' });
    expect([paramsOf(tracksOf(editor)), editor.timeline.isPreviewActive(), done]).toEqual([expect.objectContaining({ content: '你好', color: '#00ff00' }), false, ['done']]);
    editor.command.undo();
    expect(paramsOf(tracksOf(editor)).color).toBe('#00ff00');
    expect(paramsOf(tracksOf(editor)).content).not.toBe('你好');
  });
});
