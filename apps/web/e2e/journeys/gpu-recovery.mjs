// A lost GPU context in the editor: the degraded banner shows while it lasts, the preview stops
// without a warning per frame, and once the context is back (restored, asked for by an export, or
// by the preview itself when nothing restores it) the compositor starts again on a new canvas and
// the preview, stills and export work without a reload.
import assert from 'node:assert/strict';
import { asDesktopShell } from '../support.mjs';

export default async function gpuRecoveryJourneys({ page, base, journey, log }) {
  page.on('pageerror', (error) => log(`page error: ${error.message}`));
  const warnings = [];
  page.on('console', (message) => {
    if (message.type() === 'warning' && message.text().includes('Preview frame failed')) warnings.push(message.text());
  });
  await asDesktopShell(page);
  const bridgeReady = () => page.waitForFunction(() => window.__ZENTU_AI_BRIDGE_STATUS__ === 'ready' && !!window.zentuAI);
  const sceneCanvas = () => page.locator('[data-testid="preview-scene"] > canvas');
  const banner = page.locator('[data-degraded-banner]');
  /**
   * Loses the preview canvas's context through the extension, keeping the extension for the
   * restore; `window.__bannerSeen` turns true once the degraded banner shows (the preview asks for
   * a new context soon, so the banner may not stay long).
   */
  const loseContext = () =>
    page.evaluate(async () => {
      window.__bannerSeen = false;
      const seen = new MutationObserver(() => {
        if (!document.querySelector('[data-degraded-banner]')) return;
        window.__bannerSeen = true;
        seen.disconnect();
      });
      seen.observe(document.body, { childList: true, subtree: true });
      const canvas = document.querySelector('[data-testid="preview-scene"] > canvas');
      const lose = canvas.getContext('webgl2').getExtension('WEBGL_lose_context');
      const lost = new Promise((resolve) => canvas.addEventListener('webglcontextlost', resolve, { once: true }));
      canvas.dataset.lostCanvas = 'true';
      window.__loseContext = lose;
      lose.loseContext();
      await lost;
    });

  await journey('a lost GPU context shows the banner and recovers without a reload', async () => {
    await page.goto(`${base}/projects/`);
    await bridgeReady();
    const made = await page.evaluate(() => window.zentuAI.createProject({ name: '显卡恢复' }));
    await page.evaluate((id) => window.next.router.push(`/editor/?project_id=${encodeURIComponent(id)}`), made.id);
    await page.waitForURL(/\/editor\/\?project_id=/);
    await bridgeReady();
    const imported = await page.evaluate(() => window.zentuAI.importSrt({ srtText: '1\n00:00:00,000 --> 00:00:01,000\n你好', fileName: 'a.srt' }));
    assert.equal(imported.insertedCount, 1);
    await page.locator('[data-testid="preview-scene"][data-has-picture="true"] > canvas').waitFor();
    assert.equal(await banner.count(), 0);

    await loseContext();
    await page.waitForFunction(() => window.__bannerSeen);
    // While lost the preview fails no frame: thirty display frames pass.
    await page.evaluate(() => new Promise((done) => {
      let left = 30;
      const tick = () => (--left > 0 ? requestAnimationFrame(tick) : done());
      requestAnimationFrame(tick);
    }));
    assert.ok(warnings.length <= 1, warnings.join('\n'));

    // The browser's restore of the old context changes nothing once the preview has its new one.
    await page.evaluate(() => window.__loseContext.restoreContext());
    await banner.waitFor({ state: 'detached' });
    // The compositor drew the frame again on its new canvas, which the preview mounted.
    await page.waitForFunction(() => {
      const canvas = document.querySelector('[data-testid="preview-scene"] > canvas');
      return canvas && canvas.dataset.lostCanvas !== 'true';
    });
    assert.equal(await sceneCanvas().count(), 1);

    // A second loss: the export asks for the GPU itself and succeeds, and the banner goes.
    await loseContext();
    await page.waitForFunction(() => window.__bannerSeen);
    const exported = await page.evaluate(() => window.zentuAI.exportProject({ download: false, options: { format: 'webm', quality: 'low' } }));
    assert.equal(exported.success, true, JSON.stringify({ ...exported, bufferBase64: undefined }));
    assert.ok(exported.byteLength > 0);
    await banner.waitFor({ state: 'detached' });

    // A third loss, which nothing restores and nothing else asks the GPU after: the preview's own
    // request brings its picture back on a new canvas.
    await page.locator('[data-testid="preview-scene"][data-has-picture="true"] > canvas').waitFor();
    await loseContext();
    await page.waitForFunction(() => window.__bannerSeen);
    await banner.waitFor({ state: 'detached' });
    await page.waitForFunction(() => {
      const scene = document.querySelector('[data-testid="preview-scene"]');
      const canvas = scene && scene.querySelector('canvas');
      return canvas && canvas.dataset.lostCanvas !== 'true' && scene.dataset.loading === 'false';
    });
    log(`preview warnings during the losses: ${warnings.length}`);
  });
}
