// Run by the shell's test hook (ZENTU_TEST_PAGE_SCRIPT) as the body of an async function after a
// page load. On the editor page it waits for the preview's first picture, samples every display
// refresh while the window sits idle (the reference), then every refresh while the project plays,
// and returns the figures; playback_bench.py starts and stops the playback over HTTP.
if (window.__zentuPlaybackProbe) return { again: true };
window.__zentuPlaybackProbe = true;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const until = async (test, ms) => {
  const end = performance.now() + ms;
  while (performance.now() < end) {
    const value = test();
    if (value) return value;
    await sleep(50);
  }
  return null;
};
const scene = await until(() => document.querySelector('[data-testid="preview-scene"][data-has-picture="true"]'), 240000);
if (!scene) return { again: true, reason: 'no preview picture' };
const player = () => window.zentuAI && window.zentuAI.player;
const fps = 30;
const frames = (ms) =>
  new Promise((resolve) => {
    const stamps = [];
    const step = (now) => {
      stamps.push(now);
      if (now - stamps[0] < ms) requestAnimationFrame(step);
      else resolve(stamps);
    };
    requestAnimationFrame(step);
  });
const idle = await frames(2000);
const idleRate = (idle.length - 1) / ((idle[idle.length - 1] - idle[0]) / 1000);
window.__zentuPlaybackBenchReady = true;
if (!(await until(() => player() && player().getState().isPlaying, 120000))) return { error: 'playback never started' };
const samples = [];
await new Promise((resolve) => {
  const step = (now) => {
    const state = player().getState();
    const el = document.querySelector('[data-testid="preview-scene"]');
    const shown = el && el.dataset.frameTime !== undefined ? Number(el.dataset.frameTime) : NaN;
    const code = document.querySelector('[data-testid="preview-toolbar"] button[title="Click to edit time"]');
    samples.push({ now, playing: state.isPlaying, playhead: state.currentTime, shown, loading: el && el.dataset.loading === 'true', timecode: code ? code.textContent : '' });
    if (state.isPlaying) requestAnimationFrame(step);
    else resolve();
  };
  requestAnimationFrame(step);
});
const playing = samples.filter((s) => s.playing);
const seconds = (playing[playing.length - 1].now - playing[0].now) / 1000;
const distinct = (key) => playing.filter((s, i) => i === 0 || s[key] !== playing[i - 1][key]).length - 1;
const warm = playing.filter((s) => s.now - playing[0].now > 1000);
const lags = warm.filter((s) => !Number.isNaN(s.shown)).map((s) => Math.floor(s.playhead * fps + 1e-6) - Math.floor(s.shown / (120000 / fps)));
return {
  idleRafPerSecond: idleRate,
  seconds,
  rafPerSecond: (playing.length - 1) / seconds,
  picturesPerSecond: distinct('shown') / seconds,
  timecodeChangesPerSecond: distinct('timecode') / seconds,
  maxLagFrames: lags.length ? Math.max(...lags) : null,
  meanLagFrames: lags.length ? lags.reduce((a, b) => a + b, 0) / lags.length : null,
  loadingSamples: warm.filter((s) => s.loading).length,
  samples: warm.length,
};
