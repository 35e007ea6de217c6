// The bridge engine: one per document.
if (window.__ZENTU_BRIDGE_ENGINE__) {
  return;
}
window.__ZENTU_BRIDGE_ENGINE__ = { startedAt: Date.now() };
