// What a project name may hold, wherever one enters (a person's rename, an agent's new project): at
// most MAX_PROJECT_NAME_CHARS characters and no control character. The bound fits every real title:
// the platforms the editor's creators publish to take at most 100 (YouTube; Bilibili 80, Douyin 55).
// A blank name (nothing that shows, see isBlankText) is no name: a person's rename to one keeps the
// old name, and a new project an agent names so is called UNTITLED_PROJECT_NAME.
import { isBlankText, withoutTrailingBlanks } from '@/base/utils/blank-text';

/** The most characters (Unicode code points) of a project name; the agents' method table states the same. */
export const MAX_PROJECT_NAME_CHARS = 100;

/** What is wrong with a name: too long (its length in characters), or a control character (its code point and place). */
export type ProjectNameProblem =
  | { kind: 'too_long'; length: number }
  | { kind: 'control_character'; codePoint: number; index: number };

const CONTROL = /\p{Cc}/u;

/**
 * The name of a project made without one that shows: the desktop's name for an agent's new project
 * that names none, and the editor's for the project it makes in place of a missing one.
 */
export const UNTITLED_PROJECT_NAME = '未命名项目';

/** Whether `name` shows nothing (white space, zero-width and other invisible characters only). */
export function isBlankProjectName(name: string): boolean {
  return isBlankText(name);
}

/** The name a new project takes from a caller's `name`: UNTITLED_PROJECT_NAME for a blank one, else the name as given. */
export function newProjectName(name: string): string {
  return isBlankProjectName(name) ? UNTITLED_PROJECT_NAME : name;
}

/** The first problem of `name` as a project name, or null when it may be stored. Blank names: isBlankProjectName. */
export function projectNameProblem(name: string): ProjectNameProblem | null {
  let length = 0;
  let control: ProjectNameProblem | null = null;
  for (const ch of name) {
    if (control === null && CONTROL.test(ch)) control = { kind: 'control_character', codePoint: ch.codePointAt(0) ?? 0, index: length };
    length += 1;
  }
  return length > MAX_PROJECT_NAME_CHARS ? { kind: 'too_long', length } : control;
}

/** `U+000A`: how a refusal names a code point. */
export function codePointText(codePoint: number): string {
  return `U+${codePoint.toString(16).toUpperCase().padStart(4, '0')}`;
}

/** The person's words for a name problem (the rename dialog, the rename toast). */
export function projectNameProblemText(problem: ProjectNameProblem): string {
  return problem.kind === 'too_long'
    ? `项目名称最多 ${MAX_PROJECT_NAME_CHARS} 个字符（现为 ${problem.length} 个）`
    : `项目名称不能包含控制字符（第 ${problem.index + 1} 个字符是 ${codePointText(problem.codePoint)}）`;
}

/**
 * The name of copy number `n` of a project whose name's base is `base`: "(n) base", the base cut
 * to whole characters (what shows nothing left at the cut dropped) so that the name stays within
 * the bound; a blank base is no name, and the copy is called "(n) UNTITLED_PROJECT_NAME".
 */
export function numberedProjectName(n: number, base: string): string {
  const prefix = `(${n}) `;
  if (isBlankText(base)) return prefix + UNTITLED_PROJECT_NAME;
  const room = MAX_PROJECT_NAME_CHARS - [...prefix].length;
  const chars = [...base];
  return prefix + (chars.length <= room ? base : withoutTrailingBlanks(chars.slice(0, Math.max(room, 0)).join('')));
}
