// The editor's audio: which elements are heard, decoding, the mix, mastering and WAV.
export * from './candidates';
export * from './context';
export * from './decode';
export * from './mastering';
export * from './mix';
export * from './timeline-audio';
export * from './wav';
