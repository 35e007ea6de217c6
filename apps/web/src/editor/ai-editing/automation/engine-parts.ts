// The parts of the desktop's bridge engine written in the editor's sources, built as one classic
// script (`var zentuEngineParts = …;`, scripts/early-bridge-bundle.mjs) that the desktop build puts
// into its engine script: the fallback bridge and the call scheduler.
export { createIndexedDbFallbackBridge, ensureFallbackBridge } from './fallback-bridge';
export { createCallScheduler } from './call-scheduler';
