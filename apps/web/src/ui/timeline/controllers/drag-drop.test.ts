import { describe, expect, it } from 'vitest';
import { TimelineDragSource } from '@/editor/managers/timeline-manager';
import { S, setTracks, setupEditor, text, track, tracksOf, video, VIDEO_ASSET } from '../../../../test/core/fixtures';
import { getRowRects } from '../../../model/timeline/view/drop-target';
import { getTracksInDisplayOrder } from '../../../model/timeline/queries';
import { DragDropController, readDragData } from './drag-drop';
import { gestureContextOver } from '../../../../test/core/gesture-context';

// Rows: effect track (y 2..27), main (33..98). Content coordinates are given as client coordinates
// (the context has no content box). Zoom 1: 50 px per second.
function setup() {
  const editor = setupEditor();
  editor.media.setAssets({ assets: [VIDEO_ASSET] });
  setTracks(editor, { overlay: [track('fx', 'effect', [])], main: [video('clip', 0, 4)] });
  const ctx = gestureContextOver(editor, { snappingEnabled: () => true, fps: () => ({ numerator: 30, denominator: 1 }) });
  const drop = new DragDropController(ctx, null);
  const fire = (payload: object, x: number, y: number) => {
    const dataTransfer = { types: [TimelineDragSource.MIME_TYPE], files: [], getData: () => JSON.stringify(payload) } as unknown as DataTransfer;
    const event = { dataTransfer, clientX: x, clientY: y, preventDefault: () => {}, stopPropagation: () => {} } as unknown as DragEvent;
    drop.onDrop(event);
  };
  const mainY = getRowRects(getTracksInDisplayOrder(tracksOf(editor)))[1]!.top + 10;
  return { editor, fire, mainY };
}

const effect = { type: 'effect', id: 'blur', name: 'Blur', effectType: 'blur', targetElementTypes: ['video', 'image', 'text', 'sticker', 'graphic'] };

describe('drops of editor payloads', () => {
  it('adds a dropped effect to the clip under the pointer', () => {
    const { editor, fire, mainY } = setup();
    fire(effect, 100, mainY);
    const clip = tracksOf(editor).main.elements[0]!;
    expect(clip.type === 'video' && clip.effects?.map((e) => e.type)).toEqual(['blur']);
  });

  it('puts an effect dropped on empty space onto the existing effect track', () => {
    const { editor, fire, mainY } = setup();
    fire(effect, 400, mainY);
    expect(tracksOf(editor).overlay.map((t) => [t.id, t.elements.length])).toEqual([['fx', 1]]);
  });

  it.each([
    ['over the clip on the main track: a new track just above it', 'lowerMain', ['fx', 'new', 'main']],
    ['over a row of titles, in its lower half: a new track below it', 'lowerTitles', ['fx', 'new', 'main']],
    ['over a row of titles, in its upper half: a new track above it', 'upperTitles', ['new', 'fx', 'main']],
    ['above the first row (over the ruler): a new track on top', 'header', ['new', 'fx', 'main']],
  ] as const)('puts a media asset dropped %s, in one undo step', (_name, where, order) => {
    const { editor, fire } = setup();
    setTracks(editor, { overlay: [track('fx', 'text', [text('t', 0, 1)])], main: [video('clip', 0, 4)] });
    const before = tracksOf(editor);
    const [titles, main] = getRowRects(getTracksInDisplayOrder(before)) as [{ top: number; height: number }, { top: number; height: number }];
    const y = { lowerMain: main.top + main.height - 5, lowerTitles: titles.top + titles.height - 3, upperTitles: titles.top + 3, header: -20 }[where];
    fire({ type: 'media', id: VIDEO_ASSET.id, name: 'v.mp4', mediaType: 'video', targetElementTypes: ['video', 'image', 'graphic'] }, 100, y);
    const name = (id: string) => (id === 'fx' ? 'fx' : id === before.main.id ? 'main' : 'new');
    const rows = getTracksInDisplayOrder(tracksOf(editor));
    expect(rows.map((t) => name(t.id))).toEqual(order);
    const added = rows.find((t) => name(t.id) === 'new')!;
    expect(added.elements.map((e) => [e.type, e.startTime / S])).toEqual([['video', 2]]);
    expect(tracksOf(editor).main.elements.map((e) => e.id)).toEqual(['clip']);
    editor.command.undo();
    expect(tracksOf(editor)).toEqual(before);
  });

  it('places a media asset beside a clip on the clip\'s own row', () => {
    const { editor, fire, mainY } = setup();
    fire({ type: 'media', id: VIDEO_ASSET.id, name: 'v.mp4', mediaType: 'video', targetElementTypes: ['video', 'image', 'graphic'] }, 250, mainY);
    expect(tracksOf(editor).main.elements.map((e) => [e.id === 'clip' ? 'clip' : 'new', e.startTime / S])).toEqual([['clip', 0], ['new', 5]]);
  });

  it('puts a text on a new track in one undo step', () => {
    const { editor, fire, mainY } = setup();
    const before = tracksOf(editor);
    fire({ type: 'text', id: 'default-text', name: '默认文字', content: 'Hello' }, 100, mainY);
    const added = tracksOf(editor).overlay.find((t) => t.type === 'text');
    expect(added?.elements.map((e) => [e.params.content, e.startTime / S])).toEqual([['Hello', 2]]);
    editor.command.undo();
    expect(tracksOf(editor)).toEqual(before);
  });

  it('reads the payload from the drag source first, else from the data transfer, and refuses junk', () => {
    const dt = (raw: string) => ({ getData: () => raw }) as unknown as DataTransfer;
    expect(readDragData({ type: 'text', id: 'a', name: 'A' }, dt('{"type":"media"}'))).toMatchObject({ type: 'text' });
    expect(readDragData(null, dt('{"type":"sticker","id":"x","name":"X","stickerId":"p:x"}'))).toMatchObject({ type: 'sticker' });
    expect(readDragData(null, dt('not json'))).toBeNull();
    expect(readDragData(null, dt(''))).toBeNull();
  });
});

describe('drops beside elements', () => {
  it('keeps a text element in its row when another text drops beside it', () => {
    const { editor, fire } = setup();
    setTracks(editor, { overlay: [track('titles', 'text', [text('t', 0, 2)])], main: [video('clip', 0, 4)] });
    fire({ type: 'text', id: 'default-text', name: 'T', content: 'B' }, 200, 10);
    expect(tracksOf(editor).overlay.map((t) => t.elements.length)).toEqual([2]);
  });
});
