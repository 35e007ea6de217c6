export * from './types';
export * from './paths';
export * from './channels';
export * from './evaluate';
export * from './queries';
export * from './target';
export * from './edit';
export * from './presets';
