/** The text module's layout, measuring and drawing as the text mask takes them. */
import { drawMeasuredTextLayout, strokeMeasuredTextLayout } from '@/model/text/draw';
import { getTextMeasurementContext } from '@/model/text/element';
import { measureTextLayout, type MeasureContext, type MeasuredTextLayout } from '@/model/text/layout';
import type { TextMaskLayoutFunctions } from './text-mask';
import type { MaskDrawingContext } from './types';

export const textModuleMaskLayout: TextMaskLayoutFunctions<MeasuredTextLayout> = {
  measureTextLayout: ({ text, canvasHeight, ctx }) => measureTextLayout({ text, canvasHeight, ctx: ctx as MeasureContext }),
  drawMeasuredTextLayout: ({ ctx, layout, textColor }) => drawMeasuredTextLayout({ ctx, layout, textColor }),
  strokeMeasuredTextLayout: ({ ctx, layout, strokeColor, strokeWidth }) => strokeMeasuredTextLayout({ ctx, layout, strokeColor, strokeWidth }),
  getMeasureContext: () => getTextMeasurementContext() as unknown as MaskDrawingContext,
};
