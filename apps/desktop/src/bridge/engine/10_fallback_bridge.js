// The engine's reduced bridge, used until the page publishes its own `zentuAI`: the editor's
// fallback bridge (fallback-bridge.ts in the web editor), which the build puts before this file as
// `var zentuFallbackBridge = …;`. (Part of the engine script: the build wraps every engine/*.js file
// in one function.)
var ensureFallbackBridge = zentuFallbackBridge.ensureFallbackBridge;
var createIndexedDbFallbackBridge = zentuFallbackBridge.createIndexedDbFallbackBridge;
