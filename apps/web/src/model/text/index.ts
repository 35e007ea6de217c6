// Text layout, measurement and drawing for text elements and text masks.
export * from './layout';
export * from './element';
export * from './draw';
