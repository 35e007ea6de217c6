// A parser of CSS gradient texts (linear, radial and their repeating forms) into syntax trees; every
// failure names the input left at that point and the reason.
import type {
  ColorStop,
  DefaultRadial,
  Distance,
  ExtentKeyword,
  GradientAst,
  GradientColor,
  GradientType,
  LinearOrientation,
  Position,
  RadialOrientation,
  RadialShape,
} from './types';

export class GradientParseError extends Error {
  /** The input that was left when parsing failed. */
  readonly source: string;
  constructor(source: string, reason: string) {
    super(`${source}: ${reason}`);
    this.name = 'GradientParseError';
    this.source = source;
  }
}

const NUM = '(-?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+))';
const T = {
  gradient: /^(?:-(?:webkit|o|ms|moz)-)?(repeating-linear-gradient|repeating-radial-gradient|linear-gradient|radial-gradient)/i,
  sideOrCorner: /^to\s+((?:left|right)\s+(?:top|bottom)|(?:top|bottom)\s+(?:left|right)|left|right|top|bottom)\b/i,
  positionKeyword: /^(left|center|right|top|bottom)\b/i,
  extentKeyword: /^(closest-side|closest-corner|farthest-side|farthest-corner|contain|cover)\b/i,
  circle: /^circle\b/i,
  ellipse: /^ellipse\b/i,
  at: /^at\b/i,
  percentage: new RegExp(`^${NUM}%`),
  pixel: new RegExp(`^${NUM}px`, 'i'),
  em: new RegExp(`^${NUM}em`, 'i'),
  degrees: new RegExp(`^${NUM}deg`, 'i'),
  radians: new RegExp(`^${NUM}rad`, 'i'),
  number: new RegExp(`^${NUM}`),
  calc: /^calc\(/i,
  open: /^\(/,
  close: /^\)/,
  comma: /^,/,
  hex: /^#([0-9a-f]+)/i,
  hsla: /^hsla\(/i,
  hsl: /^hsl\(/i,
  rgba: /^rgba\(/i,
  rgb: /^rgb\(/i,
  varOpen: /^var\(/i,
  variableName: /^(--[a-z0-9\-,\s#]+)/i,
  literal: /^([a-z]+)/i,
};

class Parser {
  constructor(private input: string) {}

  fail(reason: string): never {
    throw new GradientParseError(this.input, reason);
  }

  private skipSpace(): void {
    const m = /^[\s]+/.exec(this.input);
    if (m) this.input = this.input.slice(m[0].length);
  }

  /** Consumes the token when it matches (after white space) and returns its groups. */
  scan(re: RegExp): RegExpExecArray | null {
    this.skipSpace();
    const m = re.exec(this.input);
    if (m) this.input = this.input.slice(m[0].length);
    return m;
  }

  /** Runs `fn`; when it returns nothing the input is put back. */
  attempt<V>(fn: () => V | undefined): V | undefined {
    const saved = this.input;
    const value = fn();
    if (value === undefined) this.input = saved;
    return value;
  }

  get rest(): string {
    return this.input;
  }

  /** Items separated by commas; a comma not followed by an item is left for the caller. */
  listOf<V>(item: () => V | undefined): V[] {
    const first = item();
    if (first === undefined) return [];
    const list = [first];
    for (;;) {
      const beforeComma = this.input;
      if (!this.scan(T.comma)) break;
      const next = item();
      if (next === undefined) {
        this.input = beforeComma;
        break;
      }
      list.push(next);
    }
    return list;
  }

  gradients(): GradientAst[] {
    const list = this.listOf(() => this.gradient());
    this.skipSpace();
    if (this.input.length > 0) this.fail('Invalid input not EOF');
    return list;
  }

  gradient(): GradientAst | undefined {
    const name = this.scan(T.gradient);
    if (!name) return undefined;
    const type = name[1].toLowerCase() as GradientType;
    if (!this.scan(T.open)) this.fail('Missing (');
    const orientation = type.endsWith('linear-gradient') ? this.linearOrientation() : this.radialOrientations();
    if (orientation !== undefined && !this.scan(T.comma)) this.fail('Missing comma before color stops');
    const colorStops = this.listOf(() => this.colorStop());
    if (colorStops.length === 0) this.fail('Expected color definition');
    if (!this.scan(T.close)) this.fail('Missing )');
    return orientation === undefined ? { type, colorStops } : { type, orientation, colorStops };
  }

  linearOrientation(): LinearOrientation | undefined {
    const side = this.scan(T.sideOrCorner);
    if (side) return { type: 'directional', value: side[1].toLowerCase().replace(/\s+/g, ' ') };
    const keyword = this.scan(T.positionKeyword);
    if (keyword) return { type: 'directional', value: keyword[1].toLowerCase() };
    const deg = this.scan(T.degrees);
    if (deg) return { type: 'angular', value: deg[1] };
    const rad = this.scan(T.radians);
    if (rad) return { type: 'angular', value: String((Number(rad[1]) * 180) / Math.PI) };
    return undefined;
  }

  radialOrientations(): RadialOrientation[] | undefined {
    const first = this.radialOrientation();
    if (!first) return undefined;
    const list = [first];
    const beforeComma = this.input;
    if (this.scan(T.comma)) {
      const second = this.radialOrientation();
      if (second) list.push(second);
      else this.input = beforeComma;
    }
    return list;
  }

  private withAt<V extends { at?: Position }>(node: V): V {
    const at = this.atPosition();
    return at ? { ...node, at } : node;
  }

  /** "at" and a position, when "at" is there. */
  atPosition(): Position | undefined {
    if (!this.scan(T.at)) return undefined;
    const position = this.position();
    if (!position) this.fail('Missing positioning value');
    return position;
  }

  radialOrientation(): RadialOrientation | undefined {
    if (this.scan(T.circle)) {
      const style = this.attempt(() => this.lengthPxOrEm()) ?? this.extentKeyword();
      return this.withAt<RadialShape>(style ? { type: 'shape', value: 'circle', style } : { type: 'shape', value: 'circle' });
    }
    if (this.scan(T.ellipse)) {
      const style = this.position() ?? this.distance() ?? this.extentKeyword();
      return this.withAt<RadialShape>(style ? { type: 'shape', value: 'ellipse', style } : { type: 'shape', value: 'ellipse' });
    }
    const extent = this.extentKeyword();
    if (extent) return this.withAt<ExtentKeyword>(extent);
    const radii = this.attempt(() => {
      const x = this.distance();
      const y = x && this.distance();
      if (!x || !y) return undefined;
      const saved = this.input;
      if (!this.scan(T.at)) return undefined;
      this.input = saved;
      return { x, y };
    });
    if (radii) {
      const at = this.atPosition();
      const shape: RadialShape = { type: 'shape', value: 'ellipse', style: { type: 'position', value: radii } };
      return at ? { ...shape, at } : shape;
    }
    const at = this.atPosition();
    if (at) return { type: 'default-radial', at } satisfies DefaultRadial;
    const position = this.position();
    if (position) return { type: 'default-radial', at: position };
    return undefined;
  }

  extentKeyword(): ExtentKeyword | undefined {
    const m = this.scan(T.extentKeyword);
    return m ? { type: 'extent-keyword', value: m[1].toLowerCase() } : undefined;
  }

  lengthPxOrEm(): Distance | undefined {
    const px = this.scan(T.pixel);
    if (px) return { type: 'px', value: px[1] };
    const em = this.scan(T.em);
    if (em) return { type: 'em', value: em[1] };
    return undefined;
  }

  position(): Position | undefined {
    const x = this.distance();
    if (!x) return undefined;
    const y = this.distance();
    return { type: 'position', value: y ? { x, y } : { x } };
  }

  distance(): Distance | undefined {
    const pct = this.scan(T.percentage);
    if (pct) return { type: '%', value: pct[1] };
    const keyword = this.scan(T.positionKeyword);
    if (keyword) return { type: 'position-keyword', value: keyword[1].toLowerCase() };
    if (this.scan(T.calc)) return { type: 'calc', value: this.calcBody() };
    return this.lengthPxOrEm();
  }

  /** The text up to the parenthesis that closes an opened calc(. */
  calcBody(): string {
    let depth = 1;
    for (let i = 0; i < this.input.length; i += 1) {
      const ch = this.input[i];
      if (ch === '(') depth += 1;
      else if (ch === ')') {
        depth -= 1;
        if (depth === 0) {
          const body = this.input.slice(0, i);
          this.input = this.input.slice(i + 1);
          return body;
        }
      }
    }
    return this.fail('Missing closing parenthesis in calc() expression');
  }

  colorStop(): ColorStop | undefined {
    const color = this.color();
    if (!color) this.fail('Expected color definition');
    const length = this.distance();
    return length ? { ...color, length } : color;
  }

  color(): GradientColor | undefined {
    const hex = this.scan(T.hex);
    if (hex) return { type: 'hex', value: hex[1] };
    if (this.scan(T.hsla)) return { type: 'hsla', value: this.hslBody(true) };
    if (this.scan(T.hsl)) return { type: 'hsl', value: this.hslBody(false) };
    if (this.scan(T.rgba)) return { type: 'rgba', value: this.numberList() };
    if (this.scan(T.rgb)) return { type: 'rgb', value: this.numberList() };
    if (this.scan(T.varOpen)) {
      const name = this.scan(T.variableName);
      if (!name) this.fail('Expected CSS variable name');
      if (!this.scan(T.close)) this.fail('Missing )');
      return { type: 'var', value: name[1].trim() };
    }
    const word = this.scan(T.literal);
    if (word) return { type: 'literal', value: word[1] };
    return undefined;
  }

  /** Hue, saturation % and lightness % (and alpha); the percentages keep their "%" so the colour text stays valid. */
  hslBody(withAlpha: boolean): string[] {
    this.skipSpace();
    if (T.percentage.test(this.input)) {
      this.fail('HSL hue value must be a number in degrees (0-360) or normalized (-360 to 360), not a percentage');
    }
    const hue = this.scan(T.degrees) ?? this.scan(T.number);
    if (!hue) this.fail('Expected number');
    const missing = `Expected percentage value for saturation and lightness in ${withAlpha ? 'HSLA' : 'HSL'}`;
    if (!this.scan(T.comma)) this.fail(missing);
    const saturation = this.scan(T.percentage);
    if (!saturation || !this.scan(T.comma)) this.fail(missing);
    const lightness = this.scan(T.percentage);
    if (!lightness) this.fail(missing);
    const values = [hue[1], `${saturation[1]}%`, `${lightness[1]}%`];
    if (withAlpha) {
      if (!this.scan(T.comma)) this.fail('Expected number');
      const alpha = this.scan(T.number);
      if (!alpha) this.fail('Expected number');
      values.push(alpha[1]);
    }
    if (!this.scan(T.close)) this.fail('Missing )');
    return values;
  }

  numberList(): string[] {
    const values: string[] = [];
    do {
      const n = this.scan(T.number);
      if (!n) this.fail('Expected number');
      values.push(n[1]);
    } while (this.scan(T.comma));
    if (!this.scan(T.close)) this.fail('Missing )');
    return values;
  }
}

/** Parses a comma-separated list of gradient functions; throws `GradientParseError` on malformed input. */
export function parseGradient({ code }: { code: string }): GradientAst[] {
  let text = code.trim();
  if (text.endsWith(';')) text = text.slice(0, -1);
  return new Parser(text).gradients();
}

export const GradientParser = { parse: parseGradient };
