// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { EditorContext } from '@/editor/core/use-editor';
import { setTracks, setupEditor, video, VIDEO_ASSET } from '../../../test/core/fixtures';
import { TimelineContextMenu } from './timeline-context-menu';

afterEach(cleanup);

/** Right-clicks the one selected video of a fresh editor whose media list is `assets`. */
function openMenuOnVideo(assets: ReadonlyArray<typeof VIDEO_ASSET>): string[] {
  const editor = setupEditor();
  const tracks = setTracks(editor, { main: [video('clip', 0, 2)] });
  editor.media.setAssets({ assets });
  editor.selection.setSelectedElements({ elements: [{ trackId: tracks.main.id, elementId: 'clip' }] });
  render(
    <EditorContext.Provider value={editor}>
      <TimelineContextMenu>
        <div>
          <div data-track-row={tracks.main.id}>
            <div data-timeline-element="clip">clip</div>
          </div>
        </div>
      </TimelineContextMenu>
    </EditorContext.Provider>,
  );
  fireEvent.contextMenu(screen.getByText('clip'));
  return screen.getAllByRole('menuitem').map((item) => item.textContent ?? '');
}

describe('the element menu of a video', () => {
  it.each([
    ['with its media', [VIDEO_ASSET], true],
    ['whose media is missing', [], false],
  ])('%s offers muting and separating its sound only when the sound exists', (_name, assets, offered) => {
    const items = openMenuOnVideo(assets);
    expect(items.some((text) => text.startsWith('静音'))).toBe(offered);
    expect(items.some((text) => text.startsWith('提取音频'))).toBe(offered);
    expect(items.some((text) => text.startsWith('分割'))).toBe(true);
  });
});
