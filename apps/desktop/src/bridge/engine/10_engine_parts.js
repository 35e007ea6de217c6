// The engine's parts written in the web editor's sources (engine-parts.ts), which the build puts
// before this file as `var zentuEngineParts = …;`: the fallback bridge, used until an editor
// serves the page's bridge, and the call scheduler. (Part of the engine script: the build wraps
// every engine/*.js file in one function.)
var ensureFallbackBridge = zentuEngineParts.ensureFallbackBridge;
var createIndexedDbFallbackBridge = zentuEngineParts.createIndexedDbFallbackBridge;
var createCallScheduler = zentuEngineParts.createCallScheduler;
