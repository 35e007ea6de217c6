// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { EditorContext } from '@/editor/core/use-editor';
import { S, setTracks, setupEditor, video } from '../../../test/core/fixtures';
import { until } from '../../../test/wait';
import { PreviewPanel } from './PreviewPanel';

afterEach(cleanup);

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
    // The timecodes shown while the timeline plays on, read as the page updates.
    const seen = new Set<string | null>();
    await until(
      () => {
        seen.add(timecode());
        return seen.size >= 3 && editor.playback.getCurrentTime() > S / 2;
      },
      'three timecodes shown while half a second played',
      { step: () => act(() => new Promise((resolve) => setTimeout(resolve, 20))) },
    );
    expect(editor.playback.getIsPlaying()).toBe(true);
    act(() => editor.playback.pause());
  });
});
