import { describe, expect, it } from 'vitest';
import { dragLeftHandle, dragRightHandle, handlebarsMask } from './handlebars-geometry';

describe('trim-handle frame', () => {
  it.each([
    ['left follows the pointer', 0, 50, 300, 50],
    ['left stops 60 px before the right handle', 0, 500, 300, 240],
    ['left never goes below 0', 40, -100, 300, 0],
    ['on a frame narrower than 60 px the left handle cannot move', 0, 30, 50, 0],
  ])('%s', (_n, start, dx, right, expected) => expect(dragLeftHandle(start, dx, right)).toBe(expected));

  it.each([
    ['right follows the pointer', 300, -50, 0, 300, 250],
    ['right stops 60 px after the left handle', 300, -500, 100, 300, 160],
    ['right never passes the width', 300, 40, 0, 300, 300],
  ])('%s', (_n, start, dx, left, width, expected) => expect(dragRightHandle(start, dx, left, width)).toBe(expected));

  it('masks the text between the handles, and not before a measurement', () => {
    expect(handlebarsMask(0, 0, 0)).toBeUndefined();
    expect(handlebarsMask(95, 220, 200)).toBe(
      'linear-gradient(to right, transparent 0%, transparent 50%, black 50%, black 104.76190476190477%, transparent 104.76190476190477%, transparent 100%)',
    );
  });
});
