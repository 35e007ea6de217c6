// Run by the shell's test hook (ZENTU_TEST_PAGE_SCRIPT) as the body of an async function after a
// page load; playback_bench.py puts `const PLAY_SECONDS = N;`, `const START_SECONDS = N;`, `const CUT_SECONDS = N;`
// and `const HIDE = [selectors];` in front. Outside the editor it waits
// for the bench's stored project and opens it in the editor. On the editor page it waits for the
// preview's first picture, samples every display refresh of the idle window (the reference), then
// plays the project from START_SECONDS for PLAY_SECONDS, sampling every refresh, and returns the
// figures, with those of the second around the cut from one clip to the next when it was played.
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
if (location.pathname !== '/editor') {
  const end = performance.now() + 240000;
  while (performance.now() < end) {
    const list = window.zentuAI && window.zentuAI.listProjects ? await window.zentuAI.listProjects() : [];
    const mine = (Array.isArray(list) ? list : []).find((p) => p.name === '播放基准' && p.durationSeconds >= 20);
    if (mine) {
      location.assign(`/editor?project_id=${encodeURIComponent(mine.id)}`);
      return { again: true, reason: 'opening the editor' };
    }
    await sleep(250);
  }
  return { again: true, reason: 'no stored project' };
}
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
// Parts of the page hidden for the whole run (--hide), to see what their repainting costs.
if (HIDE.length > 0) {
  const style = document.createElement('style');
  style.textContent = `${HIDE.join(', ')} { visibility: hidden !important; animation: none !important; }`;
  document.head.appendChild(style);
}
const idle = await frames(2000);
const idleRate = (idle.length - 1) / ((idle[idle.length - 1] - idle[0]) / 1000);
// Time spent inside the canvas and GL calls that can wait on the renderer, per method.
const spent = {};
// Where the picture draws come from: the first frames of the caller's stack, counted.
const callers = {};
const wrap = (proto, name, label) => {
  if (!proto || typeof proto[name] !== 'function') return;
  const original = proto[name];
  proto[name] = function (...args) {
    const t = performance.now();
    try {
      return original.apply(this, args);
    } finally {
      const entry = (spent[label] ??= { calls: 0, ms: 0, maxMs: 0 });
      const d = performance.now() - t;
      entry.calls += 1;
      entry.ms += d;
      entry.maxMs = Math.max(entry.maxMs, d);
      if (label.endsWith('drawImage')) {
        const where = `${label} <- ${(new Error().stack || '').split('\n').slice(1, 4).map((l) => l.replace(/\(?[a-z]+:\/\/[^ )]*\/([^/ )]+)\)?/g, '$1').trim()).join(' < ')}`;
        callers[where] = (callers[where] || 0) + 1;
      }
    }
  };
};
for (const [proto, prefix] of [[window.CanvasRenderingContext2D && CanvasRenderingContext2D.prototype, '2d'], [window.OffscreenCanvasRenderingContext2D && OffscreenCanvasRenderingContext2D.prototype, 'offscreen2d']]) {
  for (const name of ['drawImage', 'getImageData', 'putImageData', 'clearRect', 'fillText']) wrap(proto, name, `${prefix}.${name}`);
}
if (window.WebGL2RenderingContext) for (const name of ['texImage2D', 'texSubImage2D', 'drawArrays', 'drawElements', 'readPixels', 'finish', 'flush', 'bindFramebuffer', 'getError']) wrap(WebGL2RenderingContext.prototype, name, `gl.${name}`);
if (window.VideoFrame) wrap(VideoFrame.prototype, 'close', 'VideoFrame.close');

// Timers tell a busy or blocked script thread from a display that stopped asking for frames.
if (START_SECONDS > 0) {
  // Start from a paused picture of the start time, as a person who clicked there would.
  await player().seek(START_SECONDS);
  const ticksPerFrame = 120000 / fps;
  await until(() => Math.floor(Number(scene.dataset.frameTime) / ticksPerFrame) === Math.floor(START_SECONDS * fps + 1e-6) && scene.dataset.loading === 'false', 30000);
  await sleep(500);
}
const ticks = [];
const timer = setInterval(() => ticks.push(performance.now()), 10);
player().play();
setTimeout(() => player().pause(), PLAY_SECONDS * 1000);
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
clearInterval(timer);
const gaps = ticks.slice(1).map((t, i) => t - ticks[i]);
const playing = samples.filter((s) => s.playing);
const seconds = (playing[playing.length - 1].now - playing[0].now) / 1000;
const distinct = (key) => playing.filter((s, i) => i === 0 || s[key] !== playing[i - 1][key]).length - 1;
const warm = playing.filter((s) => s.now - playing[0].now > 1000);
const lagsOf = (list) => list.filter((s) => !Number.isNaN(s.shown)).map((s) => Math.floor(s.playhead * fps + 1e-6) - Math.floor(s.shown / (120000 / fps)));
const lags = lagsOf(warm);
// The second of playing around the cut (half a second either side), when the run played through it.
const near = playing.filter((s) => Math.abs(s.playhead - CUT_SECONDS) <= 0.5);
const nearSeconds = near.length > 1 ? (near[near.length - 1].now - near[0].now) / 1000 : 0;
const nearLags = lagsOf(near);
const cut =
  near.some((s) => s.playhead < CUT_SECONDS) && near.some((s) => s.playhead >= CUT_SECONDS + 0.25) && nearSeconds > 0
    ? {
        seconds: nearSeconds,
        picturesPerSecond: (near.filter((s, i) => i > 0 && s.shown !== near[i - 1].shown).length) / nearSeconds,
        maxLagFrames: nearLags.length ? Math.max(...nearLags) : null,
        loadingSamples: near.filter((s) => s.loading).length,
        samples: near.length,
      }
    : null;
return {
  cut,
  idleRafPerSecond: idleRate,
  seconds,
  rafPerSecond: (playing.length - 1) / seconds,
  picturesPerSecond: distinct('shown') / seconds,
  timecodeChangesPerSecond: distinct('timecode') / seconds,
  maxLagFrames: lags.length ? Math.max(...lags) : null,
  meanLagFrames: lags.length ? lags.reduce((a, b) => a + b, 0) / lags.length : null,
  loadingSamples: warm.filter((s) => s.loading).length,
  samples: warm.length,
  timerTicksPerSecond: ticks.length / seconds,
  longestTimerGapMs: gaps.length ? Math.max(...gaps) : null,
  drawCallers: Object.entries(callers).sort((a, b) => b[1] - a[1]).slice(0, 4).map(([k, v]) => `${(v / seconds).toFixed(1)}/s ${k}`),
  callsPerSecond: Object.fromEntries(Object.entries(spent).map(([k, v]) => [k, `${(v.calls / seconds).toFixed(1)}/s ${(v.ms / seconds).toFixed(0)} ms/s max ${v.maxMs.toFixed(0)} ms`])),
};
