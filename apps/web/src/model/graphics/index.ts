// Graphics: the shape definitions, their registry, parameters, previews and rasters.
export * from './types';
export { graphicsRegistry, registerDefaultGraphics, getGraphicDefinition, getGraphicDefinitions, type GraphicDefinitionBase } from './registry';
export { buildDefaultGraphicInstance, resolveGraphicParams, resolveGraphicElementParamsAtTime } from './params';
export { buildGraphicPreviewUrl, clearGraphicPreviewCache, rasterizeGraphic, GraphicRasterCache } from './preview';
export { applyAlignedStroke } from './stroke';
export { STROKE_PARAMS, readStrokeStyle } from './shapes';
export { createScratchCanvas, get2DContext, type AnyCanvas, type Any2DContext } from './canvas';
