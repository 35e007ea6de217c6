import { describe, expect, it } from 'vitest';
import { mediaTimeFromSeconds } from '@/base/wasm/media-time';
import { deleteDialogTitle, deleteDialogWarning, durationLabel, formatProjectDate, infoDurationLabel, migrationDescription } from './project-format';
import { rangeSelection, selectAllState, toggleSelection } from './projects-store';

const ids = ['a', 'b', 'c', 'd', 'e', 'f'];

describe('selection', () => {
  it('shift-click on the fifth after selecting the second selects second to fifth; the anchor stays', () => {
    const afterClick = toggleSelection({ selectedProjectIds: [], lastSelectedProjectId: null }, 'b', true);
    expect(rangeSelection(afterClick, 'e', ids)).toEqual({ selectedProjectIds: ['b', 'c', 'd', 'e'], lastSelectedProjectId: 'b' });
    // Backwards from the anchor, added to what is already selected.
    expect(rangeSelection({ selectedProjectIds: ['f', 'e'], lastSelectedProjectId: 'e' }, 'c', ids).selectedProjectIds).toEqual(['f', 'e', 'c', 'd']);
  });

  it.each([
    ['no anchor (after a reload)', null, 'd'],
    ['an anchor no longer displayed', 'gone', 'd'],
  ])('with %s only the clicked project is selected and becomes the anchor', (_, anchor, target) => {
    expect(rangeSelection({ selectedProjectIds: ['a'], lastSelectedProjectId: anchor }, target, ids)).toEqual({
      selectedProjectIds: [target],
      lastSelectedProjectId: target,
    });
  });

  it('unselecting keeps the anchor', () => {
    expect(toggleSelection({ selectedProjectIds: ['a', 'c'], lastSelectedProjectId: 'c' }, 'c', false)).toEqual({
      selectedProjectIds: ['a'],
      lastSelectedProjectId: 'c',
    });
  });

  it.each([
    [['a', 'b'], ['a', 'b', 'x'], true],
    [['a', 'b'], ['b'], 'indeterminate'],
    [['a', 'b'], ['x'], false],
    [[], [], false],
  ] as const)('select-all over %j with %j selected is %s', (displayed, selected, want) => {
    expect(selectAllState(displayed, selected)).toBe(want);
  });
});

describe('labels', () => {
  it.each([
    [undefined, null],
    [3600, '01:00:00'],
    [3599, '59:59'],
    [65, '01:05'],
  ])('a duration of %s seconds reads %s', (seconds, want) => {
    expect(durationLabel(seconds === undefined ? undefined : mediaTimeFromSeconds({ seconds }))).toBe(want);
  });

  it('the information dialog shows 0:00 for no duration', () => {
    expect(infoDurationLabel(0)).toBe('0:00');
    expect(infoDurationLabel(mediaTimeFromSeconds({ seconds: 90 }))).toBe('01:30');
  });

  it('dates are US English with the short month', () => {
    expect(formatProjectDate(new Date(2026, 2, 7, 12))).toBe('Mar 7, 2026');
  });

  it('the delete dialog names one project or counts several', () => {
    expect(deleteDialogTitle(['旅行'])).toBe("Delete '旅行'?");
    expect(deleteDialogTitle(['a', 'b', 'c'])).toBe('Delete 3 projects?');
    expect(deleteDialogWarning(['旅行'])).toBe('This will permanently delete "旅行" and all associated files.');
    expect(deleteDialogWarning(['a', 'b'])).toBe('This will permanently delete 2 projects and all associated files.');
  });

  it('the migration notice names the project when it is known', () => {
    expect(migrationDescription({ projectName: '片头', fromVersion: 3, toVersion: 4 })).toBe('正在将"片头"从 v3 升级到 v4');
    expect(migrationDescription({ projectName: null, fromVersion: 3, toVersion: 4 })).toBe('正在将项目从 v3 升级到 v4');
  });
});
