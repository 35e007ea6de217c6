// Captions: transcript chunks, subtitle files, caption styles and the one builder and inserter every
// caption path ends in.
export * from './types';
export * from './chunks';
export * from './parse';
export * from './parse-srt';
export * from './parse-ass';
export * from './style';
export * from './wrap';
export * from './build-element';
