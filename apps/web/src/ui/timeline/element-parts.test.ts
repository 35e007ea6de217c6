import { describe, expect, it } from 'vitest';
import { deleteItemLabel, getDisplayShortcut } from './element-context-menu';
import { formatVolumeDb, volumeFromPointer } from './element-volume-line';
import { gainAtClipTime } from './waveform-canvas';

describe('element box parts', () => {
  it.each([
    [0, 20],
    [50, 15],
    [100, 8],
    [200, -60],
    [-5, 20],
    [250, -60],
  ])('volume line: %s px of a 200 px box is %s dB', (y, db) => {
    expect(volumeFromPointer(y, 200)).toBeCloseTo(db, 1);
  });

  it('volume snaps to 0.1 dB and prints without a trailing zero', () => {
    const v = volumeFromPointer(37, 200);
    expect(Math.round(v * 10) / 10).toBeCloseTo(v, 9);
    expect(formatVolumeDb(-6)).toBe('-6 dB');
    expect(formatVolumeDb(3.46)).toBe('3.5 dB');
  });

  it('menu hints and the delete text', () => {
    expect(getDisplayShortcut('copy-selected')).toBe('CTRL C');
    expect(getDisplayShortcut('toggle-elements-muted-selected')).toBe('');
    const sel = [{ trackId: 't', elementId: 'a' }, { trackId: 't', elementId: 'b' }];
    expect(deleteItemLabel({ id: 'a', type: 'video' }, sel)).toBe('删除 2 个元素');
    expect(deleteItemLabel({ id: 'c', type: 'text' }, sel)).toBe('删除文字');
    expect(deleteItemLabel({ id: 'a', type: 'audio' }, sel.slice(0, 1))).toBe('删除片段');
  });

  it('waveform gain is interpolated between the element gain samples', () => {
    expect(gainAtClipTime([0, 1], 5, 10)).toBeCloseTo(0.5);
    expect(gainAtClipTime([0, 1, 0], 10, 10)).toBe(0);
    expect(gainAtClipTime([], 3, 10)).toBe(1);
  });
});
