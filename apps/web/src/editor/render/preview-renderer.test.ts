import { afterEach, describe, expect, it, vi } from 'vitest';
import { setupEditor, setTracks, text, track } from '../../../test/core/fixtures';
import { PreviewRenderer } from './preview-renderer';

afterEach(() => vi.restoreAllMocks());

describe('preview renderer', () => {
  it('keeps the preview tree current until it is disposed', () => {
    // Without WebGL the renderer reports itself unavailable and runs degraded.
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const editor = setupEditor();
    const preview = new PreviewRenderer(editor, () => null);
    const first = editor.renderer.getRenderTree();
    expect(first).not.toBeNull();

    setTracks(editor, { main: [], overlay: [track('tx', 'text', [text('t', 0, 2)])] });
    const second = editor.renderer.getRenderTree();
    expect(second).not.toBe(first);

    preview.dispose();
    setTracks(editor, { main: [], overlay: [track('tx', 'text', [text('t', 0, 3)])] });
    expect(editor.renderer.getRenderTree()).toBe(second);
  });

  it('draws the background a preview session shows, and the committed one once the session ends', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const editor = setupEditor();
    const preview = new PreviewRenderer(editor, () => null);
    const colour = () => editor.renderer.getRenderTree()?.children.find((n) => n.kind === 'color')?.params;
    const committed = colour();
    const session = editor.interaction.openSession({ kind: 'draft' });
    session.preview({ settings: () => ({ background: { type: 'color', color: '#ff0000' } }) });
    expect(colour()).toEqual({ color: '#ff0000' });
    session.cancel();
    expect(colour()).toEqual(committed);
    preview.dispose();
  });

  it.each([
    ['a seek', false],
    ['a scrub', true],
  ])('%s marks the picture loading on the scene in the same task', (_name, scrubbing) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const editor = setupEditor();
    setTracks(editor, { main: [], overlay: [track('tx', 'text', [text('t', 0, 4)])] });
    const scene = { dataset: {} as DOMStringMap } as HTMLElement;
    const preview = new PreviewRenderer(editor, () => scene);
    editor.playback.setScrubbing({ isScrubbing: scrubbing });
    editor.playback.seek({ time: 2 * 120000 });
    expect(scene.dataset.loading).toBe('true');
    expect(preview.getStatus().loading).toBe(true);
    preview.dispose();
  });
});
