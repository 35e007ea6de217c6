// Reading a text element's parameters into a layout and a background, and measuring it at a time.
import { resolveNumberAtTime } from '@/model/animation/evaluate';
import type { ParamValues } from '@/model/params/types';
import type { TextElement } from '@/model/timeline/types';
import {
  getTextVisualRect,
  measureTextLayout,
  type MeasureContext,
  type MeasuredTextLayout,
  type TextAlign,
  type TextBackground,
  type TextDecoration,
  type TextLayoutParams,
  type TextRect,
} from './layout';

type TextLike = { readonly params: ParamValues; readonly animations?: TextElement['animations'] };

const str = (v: unknown, fallback: string) => (typeof v === 'string' ? v : fallback);
const num = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
const oneOf = <T extends string>(v: unknown, options: ReadonlyArray<T>, fallback: T): T =>
  options.includes(v as T) ? (v as T) : fallback;

/** CSS weights stored by older projects ("400", "700") are kept; anything else reads as "normal". */
function readWeight(v: unknown): string {
  if (v === 'normal' || v === 'bold') return v;
  if (typeof v === 'string' && /^[1-9]00$/.test(v.trim())) return v.trim();
  return 'normal';
}

export function buildTextLayoutParamsFromElement({ element }: { element: TextLike }): TextLayoutParams {
  const p = element.params;
  return {
    content: str(p.content, 'Default text'),
    fontSize: num(p.fontSize, 15),
    fontFamily: str(p.fontFamily, 'Arial'),
    fontWeight: readWeight(p.fontWeight),
    fontStyle: oneOf(p.fontStyle, ['normal', 'italic'] as const, 'normal'),
    textAlign: oneOf<TextAlign>(p.textAlign, ['left', 'center', 'right'], 'center'),
    textDecoration: oneOf<TextDecoration>(p.textDecoration, ['none', 'underline', 'line-through'], 'none'),
    letterSpacing: num(p.letterSpacing, 0),
    lineHeight: num(p.lineHeight, 1.2),
  };
}

export function buildTextBackgroundFromElement({ element }: { element: TextLike }): TextBackground {
  const p = element.params;
  return {
    enabled: p['background.enabled'] === true,
    color: str(p['background.color'], '#000000'),
    cornerRadius: num(p['background.cornerRadius'], 0),
    paddingX: num(p['background.paddingX'], 30),
    paddingY: num(p['background.paddingY'], 42),
    offsetX: num(p['background.offsetX'], 0),
    offsetY: num(p['background.offsetY'], 0),
  };
}

let measurementContext: MeasureContext | null = null;

/** One shared measuring context for the page: an off-screen 1 x 1 canvas, else a page canvas. */
export function getTextMeasurementContext(): MeasureContext {
  if (measurementContext) return measurementContext;
  let ctx: MeasureContext | null = null;
  if (typeof OffscreenCanvas !== 'undefined') ctx = new OffscreenCanvas(1, 1).getContext('2d') as MeasureContext | null;
  if (!ctx && typeof document !== 'undefined') {
    const canvas = document.createElement('canvas');
    canvas.width = 1;
    canvas.height = 1;
    ctx = canvas.getContext('2d');
  }
  if (!ctx) throw new Error('Failed to create text measurement context');
  measurementContext = ctx;
  return ctx;
}

export interface MeasuredTextElement extends MeasuredTextLayout {
  readonly resolvedBackground: TextBackground;
  readonly visualRect: TextRect;
}

const ANIMATED_BACKGROUND = ['paddingX', 'paddingY', 'offsetX', 'offsetY', 'cornerRadius'] as const;

/** The element measured with its background's paddings, offsets and corner radius animated at the local time. */
export function measureTextElement({
  element,
  canvasHeight,
  localTime,
  ctx = getTextMeasurementContext(),
}: {
  element: TextLike;
  canvasHeight: number;
  localTime: number;
  ctx?: MeasureContext;
}): MeasuredTextElement {
  const layout = measureTextLayout({ text: buildTextLayoutParamsFromElement({ element }), canvasHeight, ctx });
  const base = buildTextBackgroundFromElement({ element });
  const animated: Record<string, number> = {};
  for (const key of ANIMATED_BACKGROUND) animated[key] = resolveNumberAtTime(element.animations, `background.${key}`, localTime, base[key]);
  const resolvedBackground: TextBackground = { ...base, ...animated };
  const visualRect = getTextVisualRect({ textAlign: layout.textAlign, block: layout.block, background: resolvedBackground, fontSizeRatio: layout.fontSizeRatio });
  return { ...layout, resolvedBackground, visualRect };
}
