// Analysis journeys in chromium: the self-hosted OCR reads a burned-in Chinese and English line,
// and a whole analysis of a 10 s clip with a tone and a pause finds the pause.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';

function cjkFont() {
  const files = execFileSync('fc-list', [':lang=zh', 'file'], { encoding: 'utf8' })
    .split('\n')
    .map((line) => line.replace(/:\s*$/, '').trim())
    .filter(Boolean);
  return files.find((f) => /NotoSansCJK-(Regular|Bold)/.test(f)) ?? files.find((f) => /wqy|Sans/i.test(f)) ?? files[0];
}

export default async function analysisJourneys({ page, base, journey, log, media, ff }) {
  page.on('pageerror', (error) => log(`page error: ${error.message}`));
  const requests = [];
  page.on('request', (request) => requests.push(request.url()));
  const font = cjkFont();
  assert.ok(font, 'a CJK font is installed (fonts-noto-cjk)');
  const text = (line, y, size) => `drawtext=fontfile='${font}':text='${line}':fontcolor=black:fontsize=${size}:x=(w-text_w)/2:y=${y}`;
  ff('-f', 'lavfi', '-i', 'color=c=white:s=1280x720', '-vf', `${text('今日特价', 240, 96)},${text('OPEN SALE', 420, 96)}`, '-frames:v', '1', join(media, 'ocr-line.jpg'));
  // 10 s: a 440 Hz tone with silence from 4 s to 6 s, over a moving test picture.
  ff('-f', 'lavfi', '-i', 'testsrc2=size=640x360:rate=25:duration=10',
    '-f', 'lavfi', '-i', "aevalsrc='0.4*sin(2*PI*440*t)*not(between(t,4,6))':s=48000:d=10",
    '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-preset', 'ultrafast', '-c:a', 'aac', '-shortest', join(media, 'pause.mp4'));

  const open = async () => {
    await page.goto(`${base}/__e2e__/analysis/`);
    await page.waitForFunction(() => '__analysisE2E' in window);
    await page.evaluate(() => window.__analysisE2E.ready());
  };

  await journey('OCR reads a burned-in Chinese and English line from the self-hosted engine', async () => {
    await open();
    requests.length = 0;
    const r = await page.evaluate(() => window.__analysisE2E.ocr('ocr-line.jpg'));
    log(`ocr: ${JSON.stringify(r)}`);
    assert.match(r.text, /今日特价/);
    assert.match(r.text, /OPEN SALE/);
    const outside = requests.filter((url) => !url.startsWith(base) && !url.startsWith('data:') && !url.startsWith('blob:'));
    assert.deepEqual(outside, [], 'nothing loads from outside the page origin');
    assert.ok(requests.some((url) => url.includes('/vendor/ocr/lang/chi_sim.traineddata')), 'the Chinese data came from the export');
  });

  await journey('a whole analysis of a 10 s clip with a tone and a pause finds the pause', async () => {
    await open();
    const { report, ms } = await page.evaluate(() => window.__analysisE2E.analyze('pause.mp4'));
    log(`analysis in ${ms} ms: ${report.summary}`);
    assert.equal(report.frameInsights.length, 8);
    assert.ok(report.frameInsights.every((f) => f.image));
    assert.ok(report.audioMetrics.rmsDb > -20 && report.audioMetrics.rmsDb < -5, `rms ${report.audioMetrics.rmsDb}`);
    const pause = report.breathPoints.find((p) => p.startSeconds >= 3.7 && p.endSeconds <= 6.3);
    assert.ok(pause, `a pause near 4–6 s in ${JSON.stringify(report.breathPoints)}`);
    assert.equal(pause.confidence, 'high');
    assert.ok(report.deleteCandidates.some((c) => c.startSeconds === pause.startSeconds));
    // No speech recogniser is registered on this page: the sound is audited and the gap is named.
    assert.equal(report.analysisStatus, 'partial');
    assert.ok(report.analysisWarnings.some((w) => w.startsWith('音频已完成电平/气口审计，但转写失败：')));
  });
}
