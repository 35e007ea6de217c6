// The waveform cache and its summary helpers, for the timeline's waveform drawing.
export * from './summary';
export { WaveformCache, waveformCache, type WaveformSourceRequest } from './waveform-cache';
