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
    await page.waitForFunction(() => '__pictureE2E' in window, undefined, { timeout: 15000 });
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
    });
  }
}
