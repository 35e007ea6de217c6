// Run by the shell's test hook (ZENTU_TEST_PAGE_SCRIPT) after each page load, as the body of an async
// function: records every audio buffer source the page starts, waits until the player plays (audio_e2e.py
// starts it over the HTTP API), lets one second play, and reports what Web Audio was asked to do.
if (window.__zentuAudioE2E) return { url: location.href, again: true };
window.__zentuAudioE2E = true;
const starts = [];
const contexts = new Set();
const realStart = AudioBufferSourceNode.prototype.start;
AudioBufferSourceNode.prototype.start = function (when, offset, duration) {
  contexts.add(this.context);
  starts.push({ when: when ?? 0, offset: offset ?? 0, at: this.context.currentTime, bufferSeconds: this.buffer ? this.buffer.duration : null });
  return realStart.apply(this, arguments);
};
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const deadline = Date.now() + 90000;
while (!(window.zentuAI && window.zentuAI.player && window.zentuAI.player.getState().isPlaying)) {
  if (Date.now() > deadline) return { url: location.href, error: 'the player never started', starts: starts.length };
  await sleep(20);
}
const playedFrom = window.zentuAI.player.getState().currentTimeSeconds;
await sleep(1000);
const state = window.zentuAI.player.getState();
const context = [...contexts][0] || null;
return {
  url: location.href,
  playedFrom,
  playerSecondsAfter: state.currentTimeSeconds,
  sources: starts.length,
  firstWhen: starts.length ? starts[0].when - starts[0].at : null,
  queuedSeconds: starts.reduce((sum, s) => sum + (s.bufferSeconds || 0) - s.offset, 0),
  contextState: context ? context.state : null,
  contextSeconds: context ? context.currentTime : null,
  sampleRate: context ? context.sampleRate : null,
};
