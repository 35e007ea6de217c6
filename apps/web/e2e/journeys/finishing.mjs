// Finishing journeys in chromium: an agent's crossfades and background music on a three-clip cut, heard
// through the page's own mixdown — the music under the voices at its gain (ducked 6 dB further when
// asked), and the voices of crossfaded clips sounding together over the overlap.
import assert from 'node:assert/strict';
import { join } from 'node:path';

export default async function finishingJourneys({ page, base, journey, log, media, ff }) {
  page.on('pageerror', (error) => log(`page error: ${error.message}`));
  ff('-f', 'lavfi', '-i', 'sine=frequency=220:duration=3', join(media, 'music.wav'));
  const open = async () => {
    await page.goto(`${base}/__e2e__/finishing/`);
    await page.waitForFunction(() => '__finishingE2E' in window);
    await page.evaluate(() => window.__finishingE2E.ready());
  };
  const db = (ratio) => 20 * Math.log10(ratio);
  const near = (actual, expected, tolerance, what) =>
    assert.ok(Math.abs(actual - expected) <= tolerance, `${what}: ${actual} is not within ${tolerance} of ${expected}`);

  await journey('crossfaded clips overlap in the mix and the looped music sounds under them at -18 dB', async () => {
    await open();
    const r = await page.evaluate(() => window.__finishingE2E.polish(false));
    log(`plain: ${JSON.stringify(r)}`);
    assert.deepEqual(r.main, [[0, 2], [1.5, 2], [3, 2]]);
    assert.deepEqual(r.music, [[0, 3], [3, 2]]);
    near(r.seconds, 5, 0.001, 'mix length');
    near(r.voiceOverlap / r.voiceAlone, 2, 0.2, 'two voices over the overlap');
    near(db(r.musicUnderVoice / r.voiceAlone), -18, 1.5, 'music under a voice (dB)');
    near(db(r.musicLater / r.voiceAlone), -18, 1.5, 'the looped music (dB)');
  });

  await journey('ducked music sits at -24 dB under the voices', async () => {
    await open();
    const r = await page.evaluate(() => window.__finishingE2E.polish(true));
    log(`ducked: ${JSON.stringify(r)}`);
    assert.equal(r.duckingApplied, true);
    near(db(r.musicUnderVoice / r.voiceAlone), -24, 1.5, 'ducked music (dB)');
    near(db(r.musicLater / r.voiceAlone), -24, 1.5, 'ducked looped music (dB)');
  });
}
