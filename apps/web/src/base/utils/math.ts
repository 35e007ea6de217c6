/** Number helpers shared across the editor: clamping, steps, display text, expressions, ratios. */
export function clamp(value: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, value));
}

/** `clamp`, then rounded to an integer. */
export function clampRound(value: number, min: number, max: number): number {
  return Math.round(clamp(value, min, max));
}

/** Whether two numbers differ by at most `tolerance` (0.0001 by default). */
export function isNearlyEqual(a: number, b: number, tolerance = 0.0001): boolean {
  return Math.abs(a - b) <= tolerance;
}

/**
 * Display text of a number: at most `maxDecimals` decimals (6 by default), trailing zeros trimmed
 * down to `minDecimals` (0 by default); a value that shows as zero is written "0", never "-0".
 */
export function formatNumberForDisplay(
  value: number,
  { maxDecimals = 6, minDecimals = 0 }: { maxDecimals?: number; minDecimals?: number } = {},
): string {
  if (!Number.isFinite(value)) return String(value);
  let text = value.toFixed(maxDecimals);
  if (text.includes('.')) {
    const [whole, fraction] = text.split('.');
    let digits = fraction;
    while (digits.length > minDecimals && digits.endsWith('0')) digits = digits.slice(0, -1);
    text = digits.length > 0 ? `${whole}.${digits}` : whole;
  }
  if (/^-0(\.0*)?$/.test(text)) text = text.slice(1);
  return text;
}

function gcd(a: number, b: number): number {
  let x = Math.abs(Math.round(a));
  let y = Math.abs(Math.round(b));
  while (y) [x, y] = [y, x % y];
  return x;
}

/** Width and height reduced by their greatest common divisor, as "w:h". */
export function dimensionToAspectRatio(width: number, height: number): string {
  const divisor = gcd(width, height) || 1;
  return `${Math.round(width) / divisor}:${Math.round(height) / divisor}`;
}

/** Decimals of a step from its text: "e-N" notation gives N, else the digits after the point. */
export function getFractionDigitsForStep(step: number): number {
  const text = String(step);
  const exp = /e-(\d+)$/.exec(text);
  if (exp) return Number(exp[1]);
  const dot = text.indexOf('.');
  return dot < 0 ? 0 : text.length - dot - 1;
}

/** Nearest multiple of `step`, fixed to the step's decimals; a step of 0 or less leaves the value. */
export function snapToStep(value: number, step: number): number {
  if (!(step > 0)) return value;
  return Number((Math.round(value / step) * step).toFixed(getFractionDigitsForStep(step)));
}

type Token = { kind: 'number'; value: number } | { kind: 'op'; value: '+' | '-' | '*' | '/' | '(' | ')' };

function tokenize(text: string): Token[] | undefined {
  const tokens: Token[] = [];
  let i = 0;
  while (i < text.length) {
    const ch = text[i];
    if (/\s/.test(ch)) {
      i += 1;
    } else if (/[0-9]/.test(ch)) {
      let j = i + 1;
      while (j < text.length && /[0-9.]/.test(text[j])) j += 1;
      const literal = text.slice(i, j);
      if (!/^\d+(\.\d*)?$/.test(literal)) return undefined;
      tokens.push({ kind: 'number', value: Number(literal) });
      i = j;
    } else if ('+-*/()'.includes(ch)) {
      tokens.push({ kind: 'op', value: ch as '+' });
      i += 1;
    } else {
      return undefined;
    }
  }
  return tokens;
}

/** Arithmetic with + - * / and parentheses; undefined for anything it cannot evaluate. */
export function evaluateMathExpression(input: string): number | undefined {
  const text = input.trim();
  if (!/^[0-9.\s+\-*/()]*$/.test(text)) return undefined;
  const tokens = tokenize(text);
  if (!tokens || tokens.length === 0) return undefined;
  let pos = 0;
  const fail = Symbol('fail');
  const peek = () => tokens[pos];
  const isOp = (t: Token | undefined, ...ops: string[]) => t?.kind === 'op' && ops.includes(t.value);

  const factor = (): number => {
    const t = tokens[pos];
    if (!t) throw fail;
    if (t.kind === 'number') {
      pos += 1;
      return t.value;
    }
    if (t.value === '-') {
      pos += 1;
      return -factor();
    }
    if (t.value === '(') {
      pos += 1;
      const v = expression();
      if (!isOp(peek(), ')')) throw fail;
      pos += 1;
      return v;
    }
    throw fail;
  };
  const term = (): number => {
    let v = factor();
    while (isOp(peek(), '*', '/')) {
      const op = (tokens[pos++] as { value: string }).value;
      const rhs = factor();
      if (op === '/' && rhs === 0) throw fail;
      v = op === '*' ? v * rhs : v / rhs;
    }
    return v;
  };
  const expression = (): number => {
    let v = term();
    while (isOp(peek(), '+', '-')) {
      const op = (tokens[pos++] as { value: string }).value;
      const rhs = term();
      v = op === '+' ? v + rhs : v - rhs;
    }
    return v;
  };

  try {
    const value = expression();
    if (pos !== tokens.length || !Number.isFinite(value)) return undefined;
    return value;
  } catch (error) {
    if (error === fail) return undefined;
    throw error;
  }
}
