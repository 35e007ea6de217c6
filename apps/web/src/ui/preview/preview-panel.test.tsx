// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { EditorContext } from '@/editor/core/use-editor';
import { S, setTracks, setupEditor, video } from '../../../test/core/fixtures';
import { PreviewPanel } from './PreviewPanel';

afterEach(cleanup);

// jsdom measures no layout.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

describe('preview panel', () => {
  it('moves the timecode beside the play button while playing, not only on pause', async () => {
    const editor = setupEditor();
    setTracks(editor, { main: [video('v', 0, 10)] });
    render(
      <EditorContext.Provider value={editor}>
        <PreviewPanel />
      </EditorContext.Provider>,
    );
    const timecode = () => screen.getByTitle('Click to edit time').textContent;
    expect(timecode()).toBe('00:00:00:00');
    act(() => editor.playback.play());
    const seen = new Set<string | null>();
    for (let i = 0; i < 6; i++) {
      await act(() => new Promise((resolve) => setTimeout(resolve, 120)));
      seen.add(timecode());
    }
    expect(editor.playback.getIsPlaying()).toBe(true);
    expect(seen.size).toBeGreaterThanOrEqual(3);
    act(() => editor.playback.pause());
    expect(editor.playback.getCurrentTime()).toBeGreaterThan(S / 2);
  });
});
