// Storage and media import journeys: the static export is served, media import probes, bytes in the
// origin-private file system, undo of a media removal.
import assert from 'node:assert/strict';

export default async function storageJourneys({ page, base, journey, log }) {
  page.on('pageerror', (error) => log(`page error: ${error.message}`));
  const openHarness = async () => {
    await page.goto(`${base}/__e2e__/storage/`);
    await page.waitForFunction(() => '__storageE2E' in window);
    await page.evaluate(() => window.__storageE2E.ready());
  };

  await journey('the static export is served', async () => {
    const response = await page.goto(`${base}/projects/`);
    assert.equal(response?.status(), 200);
  });

  await journey('importing a video, audio and image probes durations, frame rates and thumbnails', async () => {
    await openHarness();
    const result = await page.evaluate(() =>
      window.__storageE2E.importMedia([
        { name: 'clip.webm', type: 'video/webm' },
        { name: 'wide.mp4', type: 'video/mp4' },
        { name: 'tone.wav', type: 'audio/wav' },
        { name: 'photo.png', type: 'image/png' },
      ]),
    );
    const byName = Object.fromEntries(result.assets.map((a) => [a.name, a]));
    const clip = byName['clip.webm'];
    assert.ok(clip, JSON.stringify(result));
    assert.ok(Math.abs(clip.duration - 2) < 0.1, `clip duration ${clip.duration}`);
    assert.equal(clip.fps, 25);
    assert.equal(clip.width, 640);
    assert.equal(clip.height, 360);
    assert.equal(clip.hasAudio, true);
    assert.equal(clip.thumbnailPrefix, 'data:image/jpeg;base64,');
    assert.deepEqual(clip.thumbnail, { width: 640, height: 360 });
    const wide = byName['wide.mp4'];
    log(`h.264 probe: ${JSON.stringify(wide)}; notices: ${JSON.stringify(result.errors)}`);
    assert.equal(wide.fps, 30);
    assert.equal(wide.hasAudio, false);
    assert.deepEqual(wide.thumbnail, { width: 1280, height: 720 });
    const tone = byName['tone.wav'];
    assert.ok(Math.abs(tone.duration - 1.5) < 0.05, `tone duration ${tone.duration}`);
    assert.equal(tone.thumbnailPrefix, null);
    const photo = byName['photo.png'];
    assert.equal(photo.width, 4000);
    assert.deepEqual(photo.thumbnail, { width: 960, height: 720 });
  });

  await journey('media bytes go to the origin-private file system and survive a reload', async () => {
    await openHarness();
    const { projectId, size } = await page.evaluate(() => window.__storageE2E.saveProjectWithMedia());
    await page.reload();
    await openHarness();
    const state = await page.evaluate((id) => window.__storageE2E.inspect(id), projectId);
    assert.equal(state.opfsBytes, size);
    assert.deepEqual(state.fallbackKeys, []);
    assert.equal(state.projectName, '浏览器项目');
    assert.equal(state.assetBytes, size);
    assert.equal(state.assetName, 'clip.webm');
    const left = await page.evaluate((id) => window.__storageE2E.removeAsset(id), projectId);
    assert.deepEqual(left, []);
  });

  await journey('undoing a media removal restores a readable file', async () => {
    await openHarness();
    const result = await page.evaluate(() => window.__storageE2E.removeAndUndo('undo-project'));
    assert.equal(result.readableWhileHeld, result.size);
    assert.equal(result.restoredBytes, result.size);
    log(`file readable after its bytes were deleted: ${result.readableAfterDelete}`);
  });
}
