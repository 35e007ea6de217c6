// Paints a layered CSS background (gradients over colours) onto a 2-D canvas context; malformed
// gradients fall back to colour layers and never throw.
import { parseGradient } from './parser';
import type { ColorStop, Distance, GradientAst, LinearOrientation, Position, RadialOrientation } from './types';

type Ctx = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;
type Layer = { kind: 'color'; color: string } | { kind: 'gradient'; gradient: GradientAst };

const GRADIENT_START = /^(?:-(?:webkit|o|ms|moz)-)?(?:repeating-)?(?:linear|radial)-gradient\s*\(/i;
const EM = 16;

/** Splits at commas outside parentheses, trimmed, empty parts dropped. */
export function splitCssLayers(css: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < css.length; i += 1) {
    const ch = css[i];
    if (ch === '(') depth += 1;
    else if (ch === ')') depth = Math.max(0, depth - 1);
    else if (ch === ',' && depth === 0) {
      parts.push(css.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(css.slice(start));
  return parts.map((p) => p.trim()).filter((p) => p.length > 0);
}

function toLayers(css: string): Layer[] {
  const layers: Layer[] = [];
  for (const segment of splitCssLayers(css)) {
    if (GRADIENT_START.test(segment)) {
      try {
        for (const gradient of parseGradient({ code: segment })) layers.push({ kind: 'gradient', gradient });
        continue;
      } catch {
        // falls back to a colour layer below
      }
    }
    layers.push({ kind: 'color', color: segment });
  }
  return layers;
}

/** Paints the CSS background text over the whole area; the first layer ends on top. */
export function drawCssBackground({ ctx, width, height, css }: { ctx: Ctx; width: number; height: number; css: string }): void {
  const layers = toLayers(css);
  for (let i = layers.length - 1; i >= 0; i -= 1) {
    const layer = layers[i];
    ctx.save();
    try {
      if (layer.kind === 'color') {
        // An invalid colour text is ignored by the canvas; start from transparent so nothing else repaints.
        ctx.fillStyle = 'rgba(0,0,0,0)';
        ctx.fillStyle = layer.color;
        ctx.fillRect(0, 0, width, height);
      } else if (layer.gradient.type.endsWith('linear-gradient')) {
        drawLinear(ctx, width, height, layer.gradient);
      } else {
        drawRadial(ctx, width, height, layer.gradient);
      }
    } finally {
      ctx.restore();
    }
  }
}

/** The angle in degrees of a linear gradient's orientation. */
export function linearAngle(orientation: LinearOrientation | undefined): number {
  if (!orientation) return 180;
  if (orientation.type === 'angular') return Number(orientation.value);
  const words = orientation.value.toLowerCase().replace(/^to\s+/, '').split(/\s+/);
  const dx = words.includes('left') ? -1 : words.includes('right') ? 1 : 0;
  const dy = words.includes('top') ? -1 : words.includes('bottom') ? 1 : 0;
  if (dx === 0 && dy === 0) return 180;
  const a = (Math.atan2(dx, -dy) * 180) / Math.PI;
  return ((a % 360) + 360) % 360;
}

function drawLinear(ctx: Ctx, w: number, h: number, g: GradientAst): void {
  const orientation = Array.isArray(g.orientation) ? undefined : g.orientation;
  const a = (linearAngle(orientation) * Math.PI) / 180;
  const dx = Math.sin(a);
  const dy = -Math.cos(a);
  const half = (Math.abs(w * Math.sin(a)) + Math.abs(h * Math.cos(a))) / 2;
  const cx = w / 2;
  const cy = h / 2;
  const gradient = ctx.createLinearGradient(cx - dx * half, cy - dy * half, cx + dx * half, cy + dy * half);
  addStops(gradient, g.colorStops, half * 2);
  ctx.fillStyle = gradient;
  ctx.fillRect(0, 0, w, h);
}

function axisValue(d: Distance | undefined, size: number, axis: 'x' | 'y'): number {
  if (!d) return size / 2;
  switch (d.type) {
    case '%':
      return (Number(d.value) / 100) * size;
    case 'px':
      return Number(d.value);
    case 'em':
      return Number(d.value) * EM;
    case 'position-keyword': {
      const k = d.value.toLowerCase();
      if (k === 'center') return size / 2;
      if ((axis === 'x' && k === 'left') || (axis === 'y' && k === 'top')) return 0;
      if ((axis === 'x' && k === 'right') || (axis === 'y' && k === 'bottom')) return size;
      return size / 2;
    }
    default:
      return size / 2;
  }
}

const isVertical = (d: Distance | undefined) => d?.type === 'position-keyword' && (d.value === 'top' || d.value === 'bottom');
const isHorizontal = (d: Distance | undefined) => d?.type === 'position-keyword' && (d.value === 'left' || d.value === 'right');

/** The centre of a radial gradient for a position ("at top left" is read as left, top). */
export function radialCenter(at: Position | undefined, w: number, h: number): { x: number; y: number } {
  if (!at) return { x: w / 2, y: h / 2 };
  let { x, y } = at.value;
  if (isVertical(x) && isHorizontal(y)) [x, y] = [y, x];
  return { x: axisValue(x, w, 'x'), y: axisValue(y, h, 'y') };
}

function radiusValue(d: Distance | undefined, base: number, fallback: number): number {
  if (d?.type === '%') return (Number(d.value) / 100) * base;
  if (d?.type === 'px') return Number(d.value);
  if (d?.type === 'em') return Number(d.value) * EM;
  return fallback;
}

/** Radii of a radial gradient from its first orientation. */
export function radialGeometry(
  orientation: RadialOrientation | undefined,
  w: number,
  h: number,
): { cx: number; cy: number; rx: number; ry: number; circle: boolean } {
  const { x: cx, y: cy } = radialCenter(orientation?.at, w, h);
  const circle = orientation?.type === 'shape' && orientation.value === 'circle';
  const style = orientation?.type === 'shape' ? orientation.style : undefined;
  if (style?.type === 'position') {
    return { cx, cy, circle, rx: radiusValue(style.value.x, w, w / 2), ry: radiusValue(style.value.y, h, h / 2) };
  }
  if (style && style.type !== 'extent-keyword') {
    const r = radiusValue(style, Math.max(w, h), 0);
    return { cx, cy, circle, rx: r, ry: r };
  }
  const keyword = style?.type === 'extent-keyword' ? style.value : orientation?.type === 'extent-keyword' ? orientation.value : 'farthest-corner';
  const sidesX = [cx, w - cx].map(Math.abs);
  const sidesY = [cy, h - cy].map(Math.abs);
  const nearX = Math.min(...sidesX);
  const farX = Math.max(...sidesX);
  const nearY = Math.min(...sidesY);
  const farY = Math.max(...sidesY);
  if (circle) {
    let r: number;
    if (keyword === 'closest-side') r = Math.min(nearX, nearY);
    else if (keyword === 'farthest-side') r = Math.max(farX, farY);
    else if (keyword === 'closest-corner') r = Math.hypot(nearX, nearY);
    else r = Math.hypot(farX, farY);
    return { cx, cy, circle, rx: r, ry: r };
  }
  if (keyword === 'closest-side' || keyword === 'closest-corner') return { cx, cy, circle, rx: nearX, ry: nearY };
  return { cx, cy, circle, rx: farX, ry: farY };
}

function drawRadial(ctx: Ctx, w: number, h: number, g: GradientAst): void {
  const first = Array.isArray(g.orientation) ? g.orientation[0] : undefined;
  const { cx, cy, rx, ry, circle } = radialGeometry(first, w, h);
  const length = Math.max(rx, ry);
  if (circle || rx === ry || rx <= 0 || ry <= 0) {
    const gradient = ctx.createRadialGradient(cx, cy, 0, cx, cy, length);
    addStops(gradient, g.colorStops, length);
    ctx.fillStyle = gradient;
    ctx.fillRect(0, 0, w, h);
    return;
  }
  const k = ry / rx;
  ctx.translate(cx, cy);
  ctx.scale(1, k);
  ctx.translate(-cx, -cy);
  const gradient = ctx.createRadialGradient(cx, cy, 0, cx, cy, rx);
  addStops(gradient, g.colorStops, length);
  ctx.fillStyle = gradient;
  // The rectangle that the vertical scale maps back onto the whole area.
  ctx.fillRect(0, cy - cy / k, w, h / k);
}

/** The CSS text of a stop's colour. */
export function colorText(stop: ColorStop): string {
  switch (stop.type) {
    case 'hex':
      return `#${stop.value}`;
    case 'literal':
      return stop.value;
    case 'var':
      return `var(${stop.value})`;
    default:
      return `${stop.type}(${stop.value.join(',')})`;
  }
}

function isTransparent(stop: ColorStop): boolean {
  return (stop.type === 'literal' && stop.value.toLowerCase() === 'transparent') || (stop.type === 'rgba' && Number(stop.value[3]) === 0);
}

function rgbOf(stop: ColorStop): [number, number, number] | null {
  if (stop.type === 'hex') {
    const v = stop.value;
    if (v.length === 3) return [0, 1, 2].map((i) => parseInt(v[i] + v[i], 16)) as [number, number, number];
    if (v.length === 6 || v.length === 8) return [0, 2, 4].map((i) => parseInt(v.slice(i, i + 2), 16)) as [number, number, number];
    return null;
  }
  if (stop.type === 'rgb' || stop.type === 'rgba') {
    const [r, g, b] = stop.value.map(Number);
    return [r, g, b].every(Number.isFinite) ? [r, g, b] : null;
  }
  return null;
}

/** Colours and offsets of a gradient's stops, with transparent stops tinted and missing offsets spread. */
export function resolveColorStops(stops: ReadonlyArray<ColorStop>, length: number): Array<{ offset: number; color: string }> {
  const colors = stops.map((stop, i) => {
    if (!isTransparent(stop)) return colorText(stop);
    const usable = (s: ColorStop) => !isTransparent(s) && rgbOf(s) !== null;
    let source: ColorStop | undefined;
    for (let j = i - 1; j >= 0 && !source; j -= 1) if (usable(stops[j])) source = stops[j];
    for (let j = i + 1; j < stops.length && !source; j += 1) if (usable(stops[j])) source = stops[j];
    const rgb = source && rgbOf(source);
    return rgb ? `rgba(${rgb[0]},${rgb[1]},${rgb[2]},0)` : colorText(stop);
  });
  const offsets: Array<number | undefined> = stops.map((stop) => {
    const d = stop.length;
    if (d?.type === '%') return Number(d.value) / 100;
    if (d?.type === 'px') return length > 0 ? Number(d.value) / length : undefined;
    if (d?.type === 'em') return length > 0 ? (Number(d.value) * EM) / length : undefined;
    return undefined;
  });
  const known = offsets.flatMap((o, i) => (o === undefined || !Number.isFinite(o) ? [] : [i]));
  const filled = [...offsets];
  if (known.length === 0) {
    const n = stops.length;
    for (let i = 0; i < n; i += 1) filled[i] = n === 1 ? 0 : i / (n - 1);
  } else {
    const spread = (from: number, to: number, a: number, b: number) => {
      // Stops strictly between indices a and b, evenly between values `from` and `to`.
      for (let i = a + 1; i < b; i += 1) filled[i] = from + ((to - from) * (i - a)) / (b - a);
    };
    const first = known[0];
    const last = known[known.length - 1];
    // Before the first known offset: from 0 up to it.
    for (let i = 0; i < first; i += 1) filled[i] = (filled[first]! * i) / first;
    for (let k = 0; k < known.length - 1; k += 1) spread(filled[known[k]]!, filled[known[k + 1]]!, known[k], known[k + 1]);
    const after = stops.length - 1 - last;
    for (let i = last + 1; i < stops.length; i += 1) filled[i] = filled[last]! + ((1 - filled[last]!) * (i - last)) / after;
  }
  return colors.map((color, i) => ({ color, offset: Math.min(1, Math.max(0, filled[i] ?? 0)) }));
}

function addStops(gradient: CanvasGradient, stops: ReadonlyArray<ColorStop>, length: number): void {
  for (const { offset, color } of resolveColorStops(stops, length)) {
    try {
      gradient.addColorStop(offset, color);
    } catch {
      // a colour the canvas cannot read (e.g. var()) is left out
    }
  }
}

/** A background colour text: a CSS gradient background when it holds "gradient(", else a flat fill. */
export function paintBackgroundColor({ ctx, width, height, color }: { ctx: Ctx; width: number; height: number; color: string }): void {
  if (/gradient\(/i.test(color)) {
    drawCssBackground({ ctx, width, height, css: color });
    return;
  }
  ctx.fillStyle = color;
  ctx.fillRect(0, 0, width, height);
}
