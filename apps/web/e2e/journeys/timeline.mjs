// The timeline panel in chromium: elements sit where the ruler's ticks say, ctrl+wheel zooms the
// timeline (never the page) keeping the playhead in place, and scrolling keeps ruler and rows aligned.
// With TIMELINE_BENCH=1 it also measures frame times while scrolling and zooming 1,000 elements.
import assert from 'node:assert/strict';

export default async function timelineJourneys({ page, base, journey, log }) {
  page.on('pageerror', (error) => log(`page error: ${error.message}`));
  const open = async (kind) => {
    await page.goto(`${base}/__e2e__/timeline/`);
    await page.waitForFunction(() => '__timelineE2E' in window);
    await page.evaluate((k) => window.__timelineE2E.mount(k), kind);
    await page.waitForSelector('[data-timeline-element]');
  };
  const x = (selector) => page.evaluate((s) => document.querySelector(s).getBoundingClientRect().left, selector);
  const zoom = () => page.evaluate(() => Number(document.querySelector('[data-timeline-panel]').dataset.zoom));
  const tickAt = async (seconds) => {
    const ticks = await page.evaluate(() => [...document.querySelectorAll('[data-tick-seconds]')].map((t) => [Number(t.dataset.tickSeconds), t.getBoundingClientRect().left]));
    const hit = ticks.find(([s]) => Math.abs(s - seconds) < 1e-6);
    assert.ok(hit, `a tick at ${seconds}s among ${ticks.map(([s]) => s).join(',')}`);
    return hit[1];
  };

  await journey('a project with three tracks shows its elements where the ticks say', async () => {
    await open('three');
    const rows = await page.evaluate(() => [...document.querySelectorAll('[data-track-row]')].map((r) => r.dataset.trackType));
    assert.deepEqual(rows, ['text', 'video', 'audio']);
    for (const [id, seconds] of [['clip', 0], ['song', 1], ['title', 2], ['note', 8]]) {
      const left = await x(`[data-timeline-element="${id}"]`);
      assert.ok(Math.abs(left - (await tickAt(seconds))) <= 1, `${id} at ${seconds}s`);
    }
    const labels = await page.locator('[data-ruler-label]').allTextContents();
    assert.ok(labels.includes('00:00'), labels.join(','));
    await page.click('[data-timeline-element="title"]');
    assert.deepEqual(await page.evaluate(() => window.__timelineE2E.selected()), ['title']);
    assert.equal(await page.getAttribute('[data-timeline-element="title"]', 'data-selected'), 'true');
    if (process.env.TIMELINE_SHOT) await page.locator('#timeline-host').screenshot({ path: process.env.TIMELINE_SHOT });
  });

  await journey('ctrl+wheel zooms the timeline, not the page, keeping the playhead in place', async () => {
    await open('three');
    await page.evaluate(() => window.__timelineE2E.seek(3));
    const before = await zoom();
    const rows = await page.locator('[data-timeline-rows]').boundingBox();
    await page.mouse.move(rows.x + 300, rows.y + 20);
    await page.keyboard.down('Control');
    for (let i = 0; i < 6; i += 1) {
      await page.mouse.wheel(0, -100);
      await page.waitForTimeout(40);
    }
    await page.keyboard.up('Control');
    await page.waitForFunction((z) => Number(document.querySelector('[data-timeline-panel]').dataset.zoom) > z, before);
    const zoomed = await zoom();
    log(`  zoom ${before.toFixed(3)} → ${zoomed.toFixed(3)}`);
    assert.equal(await page.evaluate(() => window.visualViewport?.scale ?? 1), 1);
    // the playhead still marks 3 s on the ruler
    const playheadCentre = await page.evaluate(() => {
      const r = document.querySelector('[data-timeline-playhead]').getBoundingClientRect();
      return r.left + r.width / 2;
    });
    assert.ok(Math.abs(playheadCentre - (await tickAt(3))) <= 1.5, 'playhead over the 3 s tick');
    const sliderBefore = await page.inputValue('[data-zoom-slider]');
    await page.getByRole('button', { name: '放大' }).click();
    assert.ok((await zoom()) > zoomed * 1.6);
    assert.notEqual(await page.inputValue('[data-zoom-slider]'), sliderBefore);
  });

  await journey('scrolling keeps the ruler and the rows aligned', async () => {
    await open('three');
    for (let i = 0; i < 4; i += 1) await page.getByRole('button', { name: '放大' }).click();
    const rows = await page.locator('[data-timeline-rows]').boundingBox();
    await page.mouse.move(rows.x + 200, rows.y + 20);
    await page.keyboard.down('Shift');
    for (let i = 0; i < 10; i += 1) await page.mouse.wheel(0, 100);
    await page.keyboard.up('Shift');
    await page.waitForFunction(() => document.querySelector('[data-timeline-rows]').scrollLeft > 0);
    const [header, body] = await page.evaluate(() => [document.querySelector('[data-timeline-header]').scrollLeft, document.querySelector('[data-timeline-rows]').scrollLeft]);
    assert.equal(header, body);
    assert.ok(body <= 400, `each wheel step moves at most 40 px (${body})`);
    const left = await x('[data-timeline-element="title"]');
    assert.ok(Math.abs(left - (await tickAt(2))) <= 1, 'title still on its tick after scrolling');
  });

  if (process.env.TIMELINE_BENCH) {
    await journey('frame time while scrolling and zooming 1,000 elements on 10 tracks', async () => {
      await open('thousand');
      const cdp = await page.context().newCDPSession(page);
      await cdp.send('Performance.enable');
      const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
      // near the whole-timeline zoom (elements are a few pixels wide), then zoomed in where every box shows its content
      for (const [label, mode] of [['scroll', 'scroll'], ['zoom', 'zoom'], ['zoom in', 'zoom'], ['scroll in', 'scroll']]) {
        if (label === 'zoom in') for (let i = 0; i < 6; i += 1) await page.getByRole('button', { name: '放大' }).click();
        const before = await metrics();
        const { times, longFrames } = await page.evaluate((m) => window.__timelineE2E.frameTimes(120, m), mode);
        const after = await metrics();
        times.sort((a, b) => a - b);
        const p = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))].toFixed(1);
        const sum = (k) => longFrames.reduce((acc, f) => acc + f[k], 0).toFixed(0);
        // main-thread time per frame, which frame intervals (whole vsyncs) hide until it passes 16.7 ms
        const busy = (k) => (((after[k] - before[k]) * 1000) / times.length).toFixed(1);
        log(`  ${label}: frame p50 ${p(0.5)} ms p95 ${p(0.95)} ms; main thread per frame ${busy('TaskDuration')} ms, cpu ${busy('ThreadTime')} ms (script ${busy('ScriptDuration')}, style ${busy('RecalcStyleDuration')}, layout ${busy('LayoutDuration')}); ${longFrames.length} long frames: script ${sum('script')} ms, style+layout ${sum('layout')} ms, other rendering ${sum('paint')} ms`);
      }
    });
  }
}
