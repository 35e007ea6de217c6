// Run by the shell's test hook (ZENTU_TEST_PAGE_SCRIPT) after each page load, as the body of an async
// function: records every audio buffer source the page starts, waits until the player plays (audio_e2e.py
// starts it over the HTTP API) and the first sound has started, lets one second of that sound play on
// the audio clock, and reports what Web Audio was asked to do.
if (window.__zentuAudioE2E) return { url: location.href, again: true };
window.__zentuAudioE2E = true;
const starts = [];
const contexts = new Set();
// The audio clock as the page's own code last read it: the time a start was reckoned from, however
// long the page was held between that reading and the start.
const clock = Object.getOwnPropertyDescriptor(BaseAudioContext.prototype, 'currentTime').get;
let lastRead = null;
Object.defineProperty(BaseAudioContext.prototype, 'currentTime', {
  configurable: true,
  get() {
    lastRead = clock.call(this);
    return lastRead;
  },
});
const realStart = AudioBufferSourceNode.prototype.start;
AudioBufferSourceNode.prototype.start = function (when, offset, duration) {
  contexts.add(this.context);
  const start = { when: when ?? 0, offset: offset ?? 0, read: lastRead, at: clock.call(this.context), seconds: this.buffer ? this.buffer.duration - (offset ?? 0) : 0 };
  // How far ahead of the clock the sound queued so far reaches, as the engine saw the clock.
  start.ahead = Math.max(start.when + start.seconds, ...starts.map((s) => s.when + s.seconds)) - start.read;
  starts.push(start);
  return realStart.apply(this, arguments);
};
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const player = () => window.zentuAI.player.getState();
const deadline = Date.now() + 90000;
// A page held for longer than the clip may see the player only once it has played to the end.
while (!(window.zentuAI && window.zentuAI.player && (player().isPlaying || player().currentTimeSeconds > 0))) {
  if (Date.now() > deadline) return { url: location.href, error: 'the player never started', starts: starts.length };
  await sleep(20);
}
const playedFrom = player().currentTimeSeconds;
// On a busy machine the sound may start late (its decoder loads and decodes at the first play); what
// is looked at is how it plays once it has started, before the clip's end.
while (starts.length === 0 && player().isPlaying) await sleep(20);
const context = () => [...contexts][0] || null;
while (starts.length > 0 && clock.call(context()) < starts[0].at + 1 && player().isPlaying) await sleep(20);
const state = player();
return {
  url: location.href,
  playedFrom,
  playerSecondsAfter: state.currentTimeSeconds,
  sources: starts.length,
  firstWhen: starts.length ? starts[0].when - starts[0].read : null,
  queuedSeconds: Math.max(0, ...starts.map((s) => s.ahead)),
  contextState: context()?.state ?? null,
  contextSeconds: context() ? clock.call(context()) : null,
  sampleRate: context()?.sampleRate ?? null,
};
