// A caption cue turned into a text element: its style resolved, its text wrapped and measured with
// the canvas's 2D text metrics, and its box placed on the canvas by alignment and margins.
import { DEFAULTS } from '@/model/params/defaults';
import { getTextVisualRect, resolveTextLayout, applyTextStyle, type MeasureContext, type TextBlock } from '@/model/text/layout';
import { buildTextElement } from '@/model/timeline/builders';
import type { CreateTimelineElement } from '@/model/timeline/types';
import { mediaTimeFromSeconds } from '@/base/wasm/media-time';
import { resolveSubtitleStyle, SUBTITLE_MAX_WIDTH_RATIO } from './style';
import type { SubtitleCue } from './types';
import { wrapSubtitleText } from './wrap';

export const MEASUREMENT_CANVAS_SIZE = 4096;

let measuringContext: MeasureContext | null | undefined;

/** A 4096 × 4096 2D context for measuring, or null where no 2D context can be had. */
function measurementContext(): MeasureContext | null {
  if (measuringContext !== undefined) return measuringContext;
  let ctx: MeasureContext | null = null;
  try {
    if (typeof OffscreenCanvas !== 'undefined') {
      ctx = new OffscreenCanvas(MEASUREMENT_CANVAS_SIZE, MEASUREMENT_CANVAS_SIZE).getContext('2d') as MeasureContext | null;
    } else if (typeof document !== 'undefined') {
      const canvas = document.createElement('canvas');
      canvas.width = MEASUREMENT_CANVAS_SIZE;
      canvas.height = MEASUREMENT_CANVAS_SIZE;
      ctx = canvas.getContext('2d');
    }
  } catch {
    ctx = null;
  }
  measuringContext = ctx;
  return ctx;
}

/** Tests hand a measuring context in (or null for none). */
export function setSubtitleMeasurementContext(ctx: MeasureContext | null | undefined): void {
  measuringContext = ctx;
}

function elementName(role: string | undefined, index: number): string {
  const n = index + 1;
  if (role === 'title') return `Title ${n}`;
  if (role === 'intertitle') return `Intertitle ${n}`;
  return `Caption ${n}`;
}

export function buildSubtitleTextElement({
  index,
  caption,
  canvasSize,
}: {
  index: number;
  caption: SubtitleCue;
  canvasSize: { width: number; height: number };
}): CreateTimelineElement {
  const style = resolveSubtitleStyle(caption.style);
  const { width: W, height: H } = canvasSize;
  const layout = resolveTextLayout({
    text: {
      content: caption.text,
      fontSize: style.fontSize,
      fontFamily: style.fontFamily,
      fontWeight: style.fontWeight,
      fontStyle: style.fontStyle,
      textAlign: style.textAlign,
      letterSpacing: style.letterSpacing,
      lineHeight: style.lineHeight,
    },
    canvasHeight: H,
  });
  const left = style.marginLeftRatio * W;
  const right = style.marginRightRatio * W;
  const vertical = style.marginVerticalRatio * H;
  const targetWidth = style.marginLeftRatio > 0 || style.marginRightRatio > 0 ? Math.max(0, W * (1 - style.marginLeftRatio - style.marginRightRatio)) : SUBTITLE_MAX_WIDTH_RATIO * W;

  let content = caption.text;
  let x = 0;
  let y = 0;
  const ctx = measurementContext();
  if (ctx) {
    applyTextStyle(ctx, layout);
    const measure = (line: string) => ctx.measureText(line).width;
    content = wrapSubtitleText(caption.text, { maxWidth: targetWidth, maxCharsPerLine: style.maxCharsPerLine, maxLines: style.maxLines, measure });
    const lines = content.split('\n');
    const block: TextBlock = {
      maxWidth: lines.reduce((m, line) => Math.max(m, measure(line)), 0),
      height: lines.length * layout.lineHeightPx,
      visualCenterOffset: ((lines.length - 1) * layout.lineHeightPx) / 2,
    };
    const box = getTextVisualRect({ textAlign: style.textAlign, block, background: style.background, fontSizeRatio: style.fontSize / 15 });
    if (style.textAlign === 'left') x = left - box.left - W / 2;
    else if (style.textAlign === 'right') x = W - right - (box.left + box.width) - W / 2;
    else x = (left + (W - right)) / 2 - (box.left + box.width / 2) - W / 2;
    if (style.verticalAlign === 'top') y = vertical - box.top - H / 2;
    else if (style.verticalAlign === 'middle') y = -(box.top + box.height / 2);
    else y = H - vertical - (box.top + box.height) - H / 2;
  }

  const bg = { ...DEFAULTS.text.background, ...style.background };
  const base = buildTextElement({ startTime: mediaTimeFromSeconds({ seconds: Math.max(0, caption.startTime) }) });
  return {
    ...base,
    name: elementName(caption.role, index),
    duration: mediaTimeFromSeconds({ seconds: Math.max(0, caption.duration) }),
    params: {
      ...base.params,
      content,
      fontSize: style.fontSize,
      fontFamily: style.fontFamily,
      color: style.color,
      strokeColor: style.strokeColor,
      strokeWidth: style.strokeWidth,
      textAlign: style.textAlign,
      fontWeight: style.fontWeight,
      fontStyle: style.fontStyle,
      textDecoration: style.textDecoration,
      letterSpacing: style.letterSpacing,
      lineHeight: style.lineHeight,
      'background.enabled': bg.enabled,
      'background.color': bg.color,
      'background.cornerRadius': bg.cornerRadius,
      'background.paddingX': bg.paddingX,
      'background.paddingY': bg.paddingY,
      'background.offsetX': bg.offsetX,
      'background.offsetY': bg.offsetY,
      'transform.positionX': x,
      'transform.positionY': y,
    },
  } as CreateTimelineElement;
}
