// The gradient parser and the layered CSS-background painter.
export * from './types';
export { parseGradient, GradientParser, GradientParseError } from './parser';
export { drawCssBackground, paintBackgroundColor, splitCssLayers } from './painter';
