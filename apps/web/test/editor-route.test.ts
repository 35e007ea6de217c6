import { describe, expect, it } from 'vitest';
import { readProjectId } from '@/ui/shell/editor/project-id';

describe('editor route query', () => {
  it.each([
    ['project_id=abc', 'abc'],
    ['project_id=%20abc%20', 'abc'],
    ['project_id=', null],
    ['other=1', null],
    ['id=xyz', 'xyz'],
    ['project_id=a&id=b', 'a'],
  ])('%s -> %s', (query, expected) => {
    expect(readProjectId(new URLSearchParams(query))).toBe(expected);
  });
  it('tolerates missing params', () => {
    expect(readProjectId(null)).toBeNull();
  });
});
