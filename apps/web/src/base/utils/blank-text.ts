// Whether a text shows nothing at all, the one test of blankness for names and captions alike. A
// text is blank when every code point of it is White_Space, a Default_Ignorable_Code_Point (the
// zero-width spaces and joiners, the word joiner, the byte-order mark, the soft hyphen, variation
// selectors, the Hangul fillers U+115F, U+1160, U+3164 and U+FFA0 ...), a control (Cc) or format (Cf)
// character, or the Braille pattern blank U+2800, a symbol that draws nothing. Such a caption draws
// an empty box and such a name reads as no name, so both count as blank; the desktop judges project
// names by the same properties, against the same table of cases (test/texts/blank-text-cases.json).

const SHOWS_NOTHING = /^[\p{White_Space}\p{Default_Ignorable_Code_Point}\p{Cc}\p{Cf}\u2800]*$/u;
const TRAILING_NOTHING = /[\p{White_Space}\p{Default_Ignorable_Code_Point}\p{Cc}\p{Cf}\u2800]+$/u;

export function isBlankText(text: string): boolean {
  return SHOWS_NOTHING.test(text);
}

/** The text without the characters at its end that show nothing. */
export function withoutTrailingBlanks(text: string): string {
  return text.replace(TRAILING_NOTHING, '');
}
