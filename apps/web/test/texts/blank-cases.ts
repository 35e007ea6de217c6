// The shared table of blank and visible texts (blank-text-cases.json, which the desktop's tests read
// too), as lists of [label, text] for the tests of every road a name or a caption enters by.
import cases from './blank-text-cases.json';

export const BLANK_TEXTS: ReadonlyArray<readonly [string, string]> = cases.blank as Array<[string, string]>;
export const VISIBLE_TEXTS: ReadonlyArray<readonly [string, string]> = cases.visible as Array<[string, string]>;
