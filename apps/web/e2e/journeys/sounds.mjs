// Sounds journeys against the cloud stand-in: the top list, a search, adding a sound at the playhead,
// saving it, the commercial filter on every request, and a failing search's text.
import assert from 'node:assert/strict';

export default async function soundsJourneys({ page, base, journey, standin }) {
  await page.goto(`${base}/__e2e__/sounds/`);
  await page.waitForFunction(() => '__soundsE2E' in window);
  await page.evaluate(() => window.__soundsE2E.mount());
  const rows = page.locator('[data-sound-id]');

  await journey('search a sound, add it at the playhead and save it', async () => {
    await rows.first().waitFor();
    assert.equal(await rows.count(), 50);
    await page.getByPlaceholder('搜索音效').fill('rain');
    await page.getByText('雨声 rain 1', { exact: true }).waitFor();
    assert.equal(await rows.count(), 10);
    const first = rows.first();
    await first.getByRole('button', { name: 'Add to timeline' }).click();
    await page.waitForFunction(() => window.__soundsE2E.audioElements().length === 1);
    const [element] = await page.evaluate(() => window.__soundsE2E.audioElements());
    assert.equal(element.name, '雨声 rain 1');
    assert.equal(element.startTime, 0); // the playhead of an empty timeline
    await first.getByRole('button', { name: '保存音效' }).click();
    await first.getByRole('button', { name: '从已保存中移除' }).waitFor();
    await page.getByRole('tab', { name: '已保存' }).click();
    await page.getByText('已保存 1 个音效').waitFor();
    await page.getByRole('tab', { name: '音效' }).click();
    const searches = standin.requests.filter((r) => r.path === '/api/sounds/search');
    assert.ok(searches.length >= 2, JSON.stringify(searches));
    assert.ok(searches.every((r) => /commercial_only=(true|false)/.test(r.query)), JSON.stringify(searches));
  });

  await journey('a failing search shows its status', async () => {
    standin.setSwitch('/api/sounds/search', 'fail');
    try {
      await page.getByPlaceholder('搜索音效').fill('wind');
      await page.getByRole('alert').filter({ hasText: 'Search failed: 500' }).waitFor();
    } finally {
      standin.setSwitch('/api/sounds/search', 'ok');
    }
  });
}
