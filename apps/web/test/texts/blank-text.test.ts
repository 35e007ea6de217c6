// The one test of blankness against the shared table: what shows nothing is blank, what shows
// anything is not, and a cut name sheds what shows nothing at its end only.
import { describe, expect, it } from 'vitest';
import { isBlankText, withoutTrailingBlanks } from '@/base/utils/blank-text';
import { numberedProjectName, UNTITLED_PROJECT_NAME } from '@/model/project/project-name';
import { BLANK_TEXTS, VISIBLE_TEXTS } from './blank-cases';

describe('blank text', () => {
  it.each(BLANK_TEXTS)('%s is blank', (_label, text) => {
    expect(isBlankText(text)).toBe(true);
    expect(withoutTrailingBlanks(`口播${text}`)).toBe('口播');
  });

  it.each(VISIBLE_TEXTS)('%s shows', (_label, text) => {
    expect(isBlankText(text)).toBe(false);
    expect(withoutTrailingBlanks(text)).not.toBe('');
  });

  it('a copy of a project without a name is called as an unnamed one; a cut name drops what shows nothing at the cut', () => {
    for (const [, text] of BLANK_TEXTS) expect(numberedProjectName(2, text)).toBe(`(2) ${UNTITLED_PROJECT_NAME}`);
    const base = `${'剪'.repeat(95)}\u200b\u2800\u3164xyz`;
    expect(numberedProjectName(3, base)).toBe(`(3) ${'剪'.repeat(95)}`);
  });
});
