// Content layer journeys: gradients, an outside graphic stroke, a two-line text block at 1080p and a
// Chinese caption drawn in real canvases with installed fonts, and the stickers view on generated data.
import assert from 'node:assert/strict';

const near = (a, b, tolerance) => Math.abs(a - b) <= tolerance;

export default async function contentLayerJourneys({ page, base, journey, log }) {
  page.on('pageerror', (error) => log(`page error: ${error.message}`));
  page.on('console', (m) => m.type() === 'error' && log(`console: ${m.text()}`));
  await page.goto(`${base}/__e2e__/content-layers/`);
  await page.waitForFunction(() => '__contentLayersE2E' in window);
  const fonts = await page.evaluate(() => window.__contentLayersE2E.fontsReady(['DejaVu Sans', 'Noto Sans CJK SC']));
  assert.deepEqual(fonts, [true, true], 'the pinned fonts DejaVu Sans and Noto Sans CJK SC are installed');

  await journey('a layered CSS background paints the gradient under a radial highlight', async () => {
    const { corner, top, bottom } = await page.evaluate(() => window.__contentLayersE2E.gradient());
    assert.ok(corner[1] > 200 && corner[0] < 60, `corner ${corner}`);
    assert.ok(top[0] > 200 && top[2] < 60, `top ${top}`);
    assert.ok(bottom[2] > 200 && bottom[0] < 60, `bottom ${bottom}`);
  });

  await journey('an outside stroke of width 4 shows outside the edge and nothing inside a translucent fill', async () => {
    const r = await page.evaluate(() => window.__contentLayersE2E.outsideStroke());
    assert.deepEqual(r.size, [512, 512]);
    for (const p of [r.outer, r.edge]) assert.ok(p[1] > 200 && p[3] > 200 && p[0] < 40, `stroke pixel ${p}`);
    for (const p of [r.inside, r.centre]) assert.ok(p[0] > 200 && p[1] < 40 && near(p[3], 128, 3), `fill pixel ${p}`);
  });

  await journey('two lines at 1080p: font 180 px, block 432 px, lines 108 px above and below the centre', async () => {
    const r = await page.evaluate(() => window.__contentLayersE2E.twoLines());
    assert.equal(r.scaledFontSize, 180);
    assert.equal(r.block.height, 432);
    assert.equal(r.rows.length, 2, JSON.stringify(r.rows));
    const centres = r.rows.map((run) => (run.start + run.end) / 2);
    assert.ok(near(centres[0], 540 - 108, 20), `first line centre ${centres[0]}`);
    assert.ok(near(centres[1], 540 + 108, 20), `second line centre ${centres[1]}`);
    const left = r.cols[0].start;
    const right = r.cols[r.cols.length - 1].end;
    assert.ok(near((left + right) / 2, 960, 6), `horizontal centre ${JSON.stringify(r.cols)}`);
  });

  await journey('a Chinese caption is drawn with a CJK font, not boxes', async () => {
    const r = await page.evaluate(() => window.__contentLayersE2E.chinese('Noto Sans CJK SC'));
    assert.ok(r.ink > 500, `ink ${r.ink}`);
    assert.ok(r.differing > 300, `two characters look alike (${r.differing} differing pixels): boxes?`);
    assert.ok(near(r.width, 4 * r.scaledFontSize, r.scaledFontSize * 0.1), `full-width characters, width ${r.width}`);
  });

  await journey('the graphic tab edits a star with the mouse and keyboard and switches its stroke off and on', async () => {
    await page.evaluate(() => window.__contentLayersE2E.mountGraphicTab());
    const params = () => page.evaluate(() => window.__contentLayersE2E.graphicParams());
    await page.getByRole('button', { name: '去掉描边' }).click();
    assert.equal((await params()).strokeWidth, 0);
    await page.getByRole('button', { name: '添加描边' }).click();
    assert.equal((await params()).strokeWidth, 6);
    const points = page.getByRole('textbox', { name: 'Points' });
    await points.fill('20');
    await points.press('Enter');
    assert.equal((await params()).points, 12);
    await page.getByRole('combobox', { name: 'Stroke align' }).selectOption('outside');
    assert.equal((await params()).strokeAlign, 'outside');
    await page.evaluate(() => document.querySelector('[data-testid="graphic-tab"]')?.parentElement?.remove());
  });

  await journey('the stickers view browses generated flags and shapes and finds regions', async () => {
    await page.evaluate(() => window.__contentLayersE2E.mountStickers());
    await page.waitForSelector('[data-section="flags"] img');
    await page.waitForSelector('[data-section="shapes"] img');
    const flagLoaded = await page.waitForFunction(() => {
      const img = document.querySelector('[data-section="flags"] img');
      return img && img.complete && img.naturalWidth > 0 ? img.getAttribute('src') : null;
    });
    log(`first flag: ${await flagLoaded.jsonValue()}`);
    await page.locator('[data-section="flags"] [data-sticker-id="flags:AF"]').click();
    await page.waitForFunction(() => window.__contentLayersE2E.stickerElements().length === 1);
    const [sticker] = await page.evaluate(() => window.__contentLayersE2E.stickerElements());
    assert.deepEqual([sticker.stickerId, sticker.intrinsicWidth, sticker.intrinsicHeight], ['flags:AF', 640, 480]);
    await page.waitForSelector('[data-section="recent"] [data-sticker-id="flags:AF"]');
    await page.getByRole('tab', { name: '旗帜' }).click();
    await page.getByPlaceholder('搜索...').fill('far east');
    await page.waitForSelector('[data-testid="region-banner"]');
    assert.equal(await page.textContent('[data-testid="region-banner"]'), 'East Asia');
    const ids = await page.$$eval('[data-sticker-id]', (els) => els.map((e) => e.getAttribute('data-sticker-id')));
    assert.ok(ids.includes('flags:CN') && ids.includes('flags:JP') && !ids.includes('flags:DE'), ids.join(','));
    await page.getByPlaceholder('搜索...').fill('zzzz');
    await page.waitForSelector('[data-testid="stickers-empty"]');
    assert.equal((await page.textContent('[data-testid="stickers-empty"]')).trim(), '未找到 "zzzz" 的贴纸');
  });
}
