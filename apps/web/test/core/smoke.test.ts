import { describe, expect, it } from 'vitest';
import { setupEditor, setTracks, video, tracksOf } from './fixtures';

describe('smoke', () => {
  it('builds', () => {
    const editor = setupEditor();
    setTracks(editor, { main: [video('v1', 0, 10)] });
    editor.timeline.splitElements({ elements: [{ trackId: tracksOf(editor).main.id, elementId: 'v1' }], splitTime: 4 * 120000 });
    expect(tracksOf(editor).main.elements.length).toBe(2);
    editor.command.undo();
    expect(tracksOf(editor).main.elements.length).toBe(1);
  });
});
