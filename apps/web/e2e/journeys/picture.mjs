// The picture pipeline in chromium: clips whose frame i is coloured by i (H.264 MP4 and VP9 WebM)
// read frame-exactly through the frame cache, and rendered through the compositor with two clips
// of one media at different times, forwards, after seeks and at a 3-frame stride.
import assert from 'node:assert/strict';
import { join } from 'node:path';

export default async function pictureJourneys({ page, base, journey, log, media, ff }) {
  page.on('pageerror', (error) => log(`page error: ${error.message}`));
  const source = "color=c=black:s=64x64:r=30:d=4,format=gray,geq=lum='24+28*if(lt(X\,32)\,mod(N\,8)\,floor(N/8))'";
  ff('-f', 'lavfi', '-i', source, '-frames:v', '60', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-preset', 'ultrafast', '-g', '30', join(media, 'index.mp4'));
  ff('-f', 'lavfi', '-i', source, '-frames:v', '60', '-c:v', 'libvpx-vp9', '-pix_fmt', 'yuv420p', '-deadline', 'realtime', '-g', '30', join(media, 'index.webm'));
  const open = async () => {
    await page.goto(`${base}/__e2e__/picture/`);
    await page.waitForFunction(() => '__pictureE2E' in window);
    await page.evaluate(() => window.__pictureE2E.ready());
  };
  const at = (i) => (i + 0.5) / 30;
  const forward = Array.from({ length: 20 }, (_, i) => i);
  const seeks = [40, 5, 33, 12, 58, 0];
  const stride = Array.from({ length: 20 }, (_, i) => i * 3).filter((i) => i < 60);

  for (const name of ['index.mp4', 'index.webm']) {
    await journey(`${name}: the frame cache reads each frame exactly forwards, after seeks and at a 3-frame stride`, async () => {
      await open();
      for (const [label, frames] of [['forward', forward], ['seeks', seeks], ['stride', stride]]) {
        const got = await page.evaluate(([n, s]) => window.__pictureE2E.readFrames(n, s, true), [name, frames.map(at)]);
        log(`  ${label}: ${got.join(',')}`);
        assert.deepEqual(got, frames);
      }
    });

    await journey(`${name}: rendered frames show two clips of one media at their own times, never a stale frame`, async () => {
      await open();
      const got = await page.evaluate(([n, f]) => window.__pictureE2E.renderFrames(n, f, 20), [name, stride.filter((i) => i < 39)]);
      log(`  rendered: ${JSON.stringify(got)}`);
      assert.deepEqual(got, stride.filter((i) => i < 39).map((i) => [i, i + 20]));
      // Only the cache's current frame and its decode-ahead window stay open, and nothing once it is cleared.
      const [held, cleared] = await page.evaluate(() => window.__pictureE2E.openFrames());
      log(`  open decoded frames: ${held}, after clearing: ${cleared}`);
      assert.ok(held <= 4, `${held} decoded frames left open`);
      assert.equal(cleared, 0);
    });

    await journey(`${name}: a cut into a later part of the clip is served by a spare decoder readied ahead, with the frames a fresh decoder gives`, async () => {
      await open();
      // The second piece starts between key frames (every 30 frames), so without the spare the cut decodes forward from frame 30.
      const { frames, readied, after } = await page.evaluate((n) => window.__pictureE2E.acrossCut(n, 10, 45, 8), name);
      log(`  second piece: ${frames.map((f) => f.index).join(',')}; planes equal to the exact road's: ${frames.map((f) => f.samePlanes).join(',')}; decoders readied ${readied}, after the cut ${after}`);
      assert.deepEqual(frames.map((f) => f.index), [45, 46, 47, 48, 49, 50, 51, 52]);
      assert.ok(frames.every((f) => f.samePlanes === true), 'a frame from the spare decoder differs from the exact one');
      assert.deepEqual([readied, after], [2, 1]);
    });
  }

  await journey('the preview panel shows the clip at the playhead, plays from its button and zooms from its menu', async () => {
    await open();
    await page.setViewportSize({ width: 900, height: 620 });
    await page.evaluate(() => window.__pictureE2E.mountPreview('index.mp4', true));
    await page.waitForSelector('[data-testid="preview-scene"][data-has-picture="true"]');
    assert.equal(await page.textContent('[data-testid="preview-zoom"]'), '适应');
    assert.equal(await page.textContent('[data-testid="preview-duration"]'), '00:00:05:00'); // the caption's default 5 s
    await page.getByRole('button', { name: 'Play/Pause' }).click();
    await page.waitForFunction(() => window.__pictureE2E.playhead() > 30000);
    await page.getByRole('button', { name: 'Play/Pause' }).click();
    assert.equal(await page.evaluate(() => window.__pictureE2E.isPlaying()), false);
    await page.evaluate(() => window.__pictureE2E.seek(37.5 / 30));
    await page.waitForTimeout(300);
    const shot = process.env.PICTURE_SHOT ?? '/tmp/picture-preview.png';
    await page.screenshot({ path: shot });
    log(`  screenshot: ${shot}`);
    await page.click('[data-testid="preview-zoom"]');
    await page.getByRole('option', { name: '200%' }).click();
    assert.equal(await page.textContent('[data-testid="preview-zoom"]'), '200%');
    await page.click('[data-testid="preview-viewport"]', { button: 'right' });
    await page.getByRole('menuitem', { name: 'Fit to screen' }).click();
    assert.equal(await page.textContent('[data-testid="preview-zoom"]'), '适应');
  });

  await journey('the preview timecode runs with playback, pictures are drawn at the shown size while playing, and after a pause or a typed seek the picture is the frame at the playhead at the project size', async () => {
    await open();
    await page.setViewportSize({ width: 900, height: 620 });
    await page.evaluate(() => window.__pictureE2E.mountPreview('index.mp4', false));
    const scene = '[data-testid="preview-scene"]';
    await page.waitForSelector(`${scene}[data-has-picture="true"]`);
    const timecode = page.getByTitle('Click to edit time');
    assert.equal(await timecode.textContent(), '00:00:00:00');
    await page.getByRole('button', { name: 'Play/Pause' }).click();
    // Three timecodes are enough, and the pause must come well before the 2 s clip ends (a click
    // after the end would play it again from the start).
    const seen = new Set();
    const widths = new Set();
    const canvasWidth = () => page.evaluate((selector) => document.querySelector(`${selector} canvas`)?.width ?? 0, scene);
    // The scene is shown about 800 px wide: a playing picture is drawn near that, not at 1920.
    const drawnSmall = () => [...widths].some((w) => w > 0 && w <= 900);
    for (let i = 0; i < 16 && (seen.size < 3 || !drawnSmall()); i++) {
      seen.add(await timecode.textContent());
      widths.add(await canvasWidth());
      await page.waitForTimeout(50);
    }
    log(`  canvas widths while playing: ${[...widths].join(' ')}`);
    assert.ok(drawnSmall(), [...widths].join(' '));
    log(`  timecodes while playing: ${[...seen].join(' ')}`);
    assert.ok(seen.size >= 3, [...seen].join(' '));
    assert.ok(await page.evaluate(() => window.__pictureE2E.isPlaying()), 'the clip ended before the pause');
    await page.getByRole('button', { name: 'Play/Pause' }).click();
    await page.waitForFunction(() => !window.__pictureE2E.isPlaying());
    // The frame at the playhead: the preview's picture names its time; no loading state once it is there.
    const settled = async () => {
      await page.waitForFunction(
        (selector) => {
          const el = document.querySelector(selector);
          const t = window.__pictureE2E.playhead();
          const ticks = 4000; // one frame at 30 fps
          return el && el.dataset.loading === 'false' && Math.floor(Number(el.dataset.frameTime) / ticks) === Math.floor(Math.min(t, 59 * ticks) / ticks);
        },
        scene,
      );
    };
    await settled();
    assert.equal(await canvasWidth(), 1920);
    await timecode.click();
    await page.keyboard.press('Control+A');
    await page.keyboard.type('00:00:01:07');
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => window.__pictureE2E.playhead()), 37 * 4000);
    await settled();
    assert.equal(await page.getAttribute(scene, 'data-frame-time'), String(37 * 4000));
  });

  if (process.env.PICTURE_BENCH) {
    await journey('benchmark (chromium): 1080p30 H.264 with a caption', async () => {
      ff('-f', 'lavfi', '-i', 'testsrc2=size=1920x1080:rate=30:duration=4', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-preset', 'veryfast', '-g', '30', join(media, 'hd.mp4'));
      await open();
      const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((p / 100) * xs.length))].toFixed(1);
      const decode = await page.evaluate(() => window.__pictureE2E.decodeRate('hd.mp4', 90));
      log(`  frame cache alone: ${decode.toFixed(1)} decoded frames/s`);
      const cost = await page.evaluate(() => window.__pictureE2E.renderCost('hd.mp4', 90));
      log(`  render per frame: p50 ${pct(cost.totals, 50)} ms, p95 ${pct(cost.totals, 95)} ms`);
      for (const row of cost.spans) log(`    ${row}`);
    });
  }
}
