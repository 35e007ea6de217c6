// The GPU compositor in chromium (WebGL2 through SwiftShader): a table of small frames held pixel
// by pixel against the CPU reference, the upload paths, the error texts, the stand-alone
// operations and recovery after a lost context. COMPOSITOR_BENCH=N also prints the benchmark (N frames a row).
import assert from 'node:assert/strict';

export default async function compositorJourneys({ page, base, journey, log }) {
  page.on('pageerror', (error) => log(`page error: ${error.message}`));
  page.on('console', (message) => message.type() === 'error' && log(`console: ${message.text()}`));
  page.on('response', (response) => response.status() >= 400 && log(`${response.status()} ${response.url()}`));
  const open = async () => {
    await page.goto(`${base}/__e2e__/compositor/`);
    await page.waitForFunction(() => '__compositorE2E' in window);
    const version = await page.evaluate(() => window.__compositorE2E.ready());
    log(`compositor context: ${version}`);
  };

  await journey('every case of the frame table matches the CPU reference within 2/255 inside shapes', async () => {
    await open();
    const rows = await page.evaluate(() => window.__compositorE2E.runTable());
    for (const row of rows) log(`  ${row.name}: inside ${row.maxInside}, edges ${row.maxEdge}`);
    assert.ok(rows.length >= 35, `${rows.length} cases`);
    const failing = rows.filter((r) => r.error || r.maxInside > 2);
    assert.deepEqual(failing, []);
  });

  await journey('a feathered mask is kept between frames until its texture is uploaded again', async () => {
    await open();
    const r = await page.evaluate(() => window.__compositorE2E.featherKept());
    assert.ok(r.first <= 2 && r.second <= 2 && r.afterUpload <= 2, JSON.stringify(r));
  });

  await journey('canvases, elements, image bitmaps and video frames upload with straight alpha', async () => {
    await open();
    const r = await page.evaluate(() => window.__compositorE2E.uploads());
    log(`  uploads: ${JSON.stringify(r)}`);
    assert.equal(r.patternDiff, 0);
    assert.equal(r.element, 0);
    assert.equal(r.bitmap, 0);
    if ('videoFrame' in r) assert.ok(r.videoFrame <= 2, `video frame differs by ${r.videoFrame}`);
    assert.ok(Math.abs(r.straightRed - 100) <= 1 && Math.abs(r.straightGreen - 50) <= 1, JSON.stringify(r));
    assert.equal(r.scaledRed, 10);
  });

  await journey('decoded pictures uploaded as I420 or NV12 planes match the CPU conversion, also when refilled in place or converted smaller', async () => {
    await open();
    const r = await page.evaluate(() => window.__compositorE2E.yuvUploads());
    log(`  yuv uploads: ${JSON.stringify(r)}`);
    const { shortBytes, badShown, ...diffs } = r;
    for (const [name, diff] of Object.entries(diffs)) assert.ok(typeof diff === 'number' && diff <= 2, `${name}: ${diff}`);
    assert.equal(shortBytes, "uploadYuvTexture: plane 0 does not fit the picture's bytes");
    assert.equal(badShown, 'uploadYuvTexture: width and height must be whole numbers from 1 to 65535');
  });

  await journey('layers covering little of the frame draw the same pixels over their own rectangle as over the whole frame', async () => {
    await open();
    const r = await page.evaluate(() => window.__compositorE2E.partialLayers());
    log(`  partial layers: ${JSON.stringify(r)}`);
    for (const [name, row] of Object.entries(r)) {
      assert.equal(typeof row, 'object', `${name}: ${row}`);
      assert.ok(row.same === 0 && row.sameRead === 0 && row.sameCapture === 0, `${name}: ${JSON.stringify(row)}`);
      assert.ok(Math.max(row.first, row.second, row.moved) <= 2, `${name}: ${JSON.stringify(row)}`);
    }
  });

  await journey('the canvas shows the picture the right way up', async () => {
    await open();
    assert.ok((await page.evaluate(() => window.__compositorE2E.orientation())) <= 2);
  });

  await journey('a frame read back off screen is the picture the canvas shows, and the canvas keeps it', async () => {
    await open();
    assert.deepEqual(await page.evaluate(() => window.__compositorE2E.readBack()), { vsShown: 0, canvasKept: 0 });
  });

  await journey('refusals carry their texts and a failed frame leaves the compositor usable', async () => {
    await open();
    const e = await page.evaluate(() => window.__compositorE2E.errors());
    assert.equal(e.released, "Unknown texture id 'photo'");
    assert.equal(e.unknownShader, "Unknown effect shader 'sharpen'");
    assert.equal(e.badUniform, 'data did not match any variant of untagged enum EffectUniformValueDescriptor');
    assert.equal(e.badMode, "Unknown blend mode 'add'");
    assert.equal(e.noOptions, 'uploadTexture expects an options object');
    assert.equal(e.emptyPasses, 'At least one effect pass is required');
    assert.equal(e.afterErrors, 'ok');
    assert.deepEqual(JSON.parse(e.profileAfter), [
      'wasm.deserialize', 'wasm.surfaceConfigure', 'wasm.compositeToTexture', 'wasm.presentToSurface', 'wasm.renderFrameToSurface',
    ]);
  });

  await journey('stand-alone blur and mask feathering match the reference', async () => {
    await open();
    const r = await page.evaluate(() => window.__compositorE2E.standalone());
    log(`  stand-alone: ${JSON.stringify(r)}`);
    assert.ok(r.effect <= 2, `blur differs by ${r.effect}`);
    assert.ok(r.featherAlpha <= 2, `feather differs by ${r.featherAlpha}`);
    assert.equal(r.width, '40x30');
  });

  await journey('a lost context refuses calls clearly until initializeGpu recovers', async () => {
    await open();
    const r = await page.evaluate(() => window.__compositorE2E.contextLoss());
    log(`  context loss: ${JSON.stringify(r)}`);
    assert.equal(r.render, 'The GPU context was lost. Call initializeGpu() again.');
    assert.equal(r.upload, 'The GPU context was lost. Call initializeGpu() again.');
    assert.equal(r.staleTexture, "Unknown texture id 'base'");
    assert.equal(r.afterRecovery, 'ok');
  });

  if (process.env.COMPOSITOR_BENCH) {
    await journey('benchmark (chromium)', async () => {
      await open();
      // COMPOSITOR_BENCH=N measures N frames per row (1 when it is not a number); COMPOSITOR_BENCH_ONLY
      // keeps the rows whose name contains it.
      const frames = Math.max(1, Number(process.env.COMPOSITOR_BENCH) || 1);
      const only = process.env.COMPOSITOR_BENCH_ONLY || '';
      const rows = await page.evaluate(([n, o]) => window.__compositorE2E.benchmark(n, o), [frames, only]);
      for (const row of rows) log(`  bench ${row.name}: mean ${row.meanMs} ms, median ${row.medianMs} ms`);
    });
  }
}
