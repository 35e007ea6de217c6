// Shared by page scripts that watch the preview in the real window (the test puts it in front of
// its own script, after `const CONDUCTOR = port;` and `const FPS = n;`): waits, the conductor's
// real mouse and keyboard, and a sampler that reads, on every display refresh, which frame of a bar
// clip (made by e2e_support.make_bar_clip) the compositor canvas holds, with the playhead and the
// preview's loading state.
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const samples = [];
async function until(test, ms, what) {
  const end = performance.now() + ms;
  for (;;) {
    const value = test();
    if (value) return value;
    if (performance.now() > end) {
      const last = samples.slice(-3).map((s) => JSON.stringify(s)).join(' ');
      throw new Error(`never: ${what} (last samples ${last})`);
    }
    await sleep(20);
  }
}
async function talk(action, body) {
  const answer = await fetch(`http://127.0.0.1:${CONDUCTOR}/${action}`, { method: 'POST', body: JSON.stringify(body ?? {}) });
  const json = await answer.json();
  if (!answer.ok) throw new Error(`conductor ${action}: ${JSON.stringify(json)}`);
  return json;
}
function centre(el) {
  const box = el.getBoundingClientRect();
  return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
}
const clickOn = (el) => talk('click', centre(el));

// The picture on the compositor canvas: the frame number its bars spell, black, or none at all.
const probe = document.createElement('canvas');
probe.width = 192;
probe.height = 108;
const probeContext = probe.getContext('2d', { willReadFrequently: true });
probeContext.imageSmoothingEnabled = false;
function readPicture() {
  const canvas = document.querySelector('[data-testid="preview-scene"] > canvas');
  if (!canvas || canvas.width === 0 || canvas.style.visibility === 'hidden') return { kind: 'none' };
  probeContext.clearRect(0, 0, 192, 108);
  probeContext.drawImage(canvas, 0, 0, 192, 108);
  const px = probeContext.getImageData(0, 0, 192, 108).data;
  const at = (x, y) => {
    const i = (y * 192 + x) * 4;
    return px[i + 3] < 128 ? 0 : (px[i] + px[i + 1] + px[i + 2]) / 3;
  };
  let low = 0;
  for (let x = 8; x < 192; x += 16) low += at(x, 81);
  if (low / 12 < 40) return { kind: 'black' };
  let frame = 0;
  for (let bit = 0; bit < 12; bit++) if (at(bit * 16 + 8, 27) > 128) frame |= 1 << bit;
  return { kind: 'frame', frame };
}

/**
 * Samples every display refresh until `stop()`: time, whether the editor and the preview's scene
 * are there, playhead frame, playing, loading and the picture.
 */
function startSampling() {
  let running = true;
  const step = () => {
    if (!running) return;
    const player = window.zentuAI && window.zentuAI.player;
    const state = player && typeof player.getState === 'function' ? player.getState() : null;
    const scene = document.querySelector('[data-testid="preview-scene"]');
    samples.push({
      t: performance.now(),
      editor: !!document.querySelector('[data-page="editor"]'),
      route: location.pathname.startsWith('/editor'),
      spinner: document.body.textContent.includes('Loading project'),
      module: !!document.querySelector('[data-module-state="loading"]'),
      scene: !!scene,
      playhead: state ? Math.round(state.currentTime * FPS + 1e-6) : null,
      playing: state ? state.isPlaying === true : false,
      loading: scene ? scene.dataset.loading === 'true' : false,
      picture: readPicture(),
    });
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
  return () => {
    running = false;
  };
}

/** The newest sample shows the playhead's own frame, with no loading state. */
const rightPicture = (s) => !!s && s.picture.kind === 'frame' && s.picture.frame === s.playhead && !s.loading;
const latestRight = () => rightPicture(samples[samples.length - 1]);
