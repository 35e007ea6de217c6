// Audio journeys in chromium: the mixdown's mastering keeps the peak at 0.98, retimed clips render
// at their length with their pitch kept (or pitched with the speed), and video sound decodes.
import assert from 'node:assert/strict';

export default async function audioJourneys({ page, base, journey, log }) {
  page.on('pageerror', (error) => log(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'warning' || message.type() === 'error') log(`console: ${message.text()}`);
  });
  const open = async () => {
    await page.goto(`${base}/__e2e__/audio/`);
    await page.waitForFunction(() => '__audioE2E' in window);
    await page.evaluate(() => window.__audioE2E.ready());
  };
  const near = (actual, expected, tolerance, what) =>
    assert.ok(Math.abs(actual - expected) <= tolerance, `${what}: ${actual} is not within ${tolerance} of ${expected}`);

  await journey('the mixdown is mastered: overlapping loud clips stay at or below 0.98, a −6 dB clip peaks at half', async () => {
    await open();
    const r = await page.evaluate(() => window.__audioE2E.mastering());
    log(`mastering: ${JSON.stringify(r)}`);
    // Unlimited, the two +12 dB tones would sum to about 0.995.
    assert.ok(r.loud.peak <= 0.98 && r.loud.peak > 0.5, `loud peak ${r.loud.peak}`);
    assert.deepEqual([r.loud.length, r.loud.sampleRate, r.loud.channels], [88200, 44100, 2]);
    near(r.quietPeak / r.sourcePeak, 0.501, 0.02, 'a −6 dB clip');
    assert.ok(r.overloadPeak <= 0.98, `overload peak ${r.overloadPeak}`);
    assert.equal(r.overloadLength, 44100);
    assert.deepEqual(r.emptyWav, { size: 44 + 17640, type: 'audio/wav' });
    assert.equal(r.silentWavSize, 44 + 22050 * 4);
    assert.equal(r.toneWavSize, 44 + 44100 * 4);
    assert.deepEqual(r.progress, [10, 90, 100]);
  });

  await journey('retimed clips render at their length, keeping pitch or following the speed', async () => {
    await open();
    const r = await page.evaluate(() => window.__audioE2E.retime());
    log(`retime: ${JSON.stringify(r)}`);
    assert.equal(r.slow.length, 3 * 48000);
    assert.equal(r.slow.sampleRate, 48000);
    near(r.slow.frequency, 440, 8.8, 'speed 0.5 with pitch kept');
    assert.equal(r.fast.length, 1.5 * 48000);
    near(r.fast.frequency, 440, 8.8, 'speed 2 with pitch kept');
    assert.equal(r.plain.length, 1.5 * 48000);
    near(r.plain.frequency, 880, 17.6, 'speed 2 resampled');
    near(r.mixedFastFrequency, 440, 8.8, 'a 220 Hz tone mixed at speed 2');
    near(r.mixedKeptFrequency, 220, 4.4, 'a 220 Hz tone mixed at speed 0.5 with pitch kept');
  });

  await journey('a video file\'s sound decodes through its audio track', async () => {
    await open();
    const r = await page.evaluate(() => window.__audioE2E.decodeVideo());
    log(`decode: ${JSON.stringify(r)}`);
    near(r.duration, 2, 0.1, 'duration');
    assert.equal(r.sampleRate, 44100);
    near(r.frequency, 440, 8.8, 'tone');
    assert.equal(r.monoRate, 16000);
    near(r.monoSeconds, 2, 0.1, 'mono length');
    assert.equal(r.noTrack, null);
  });
}
