// Whether a text shows nothing at all: made only of white space, format characters (zero-width
// spaces and joiners U+200B–U+200D, the word joiner U+2060, the byte-order mark U+FEFF, the soft
// hyphen U+00AD, direction marks and the like) and control characters. Such a caption draws an
// empty box and such a name reads as no name, so both count as blank.

const SHOWS_NOTHING = /^[\s\p{Cf}\p{Cc}]*$/u;

export function isBlankText(text: string): boolean {
  return SHOWS_NOTHING.test(text);
}
