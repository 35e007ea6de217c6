// Editing through the side panels with mouse and keyboard: import through the file picker with the
// cloud upload only when a cloud is set up and the user signed in, add at the playhead, select on the timeline, change opacity and scale
// in the properties and see the preview change, the Speed field's first press and suffix, keyframe a position at two times, pick a gallery
// background, see the live blur presets, and change the canvas size in the project settings.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { asDesktopShell, WAIT_MS } from '../support.mjs';

export default async function panelEditJourneys({ page, base, journey, log, media, work }) {
  page.on('pageerror', (error) => log(`page error: ${error.message}`));
  page.on('console', (m) => m.type() === 'error' && log(`console: ${m.text().slice(0, 300)}`));
  await asDesktopShell(page);
  await page.setViewportSize({ width: 1440, height: 900 });
  const assets = page.locator('[data-panel="assets"]');
  const props = page.locator('[data-panel="properties"]');
  const scene = page.locator('[data-testid="preview-scene"]');
  const snapshot = () => page.evaluate(() => window.zentuAI.getProjectSnapshot());

  /** Waits until the preview shows the playhead's own frame: drawn for the playhead's time and not marked loading. */
  const atPlayhead = () =>
    page.waitForFunction(() => {
      const el = document.querySelector('[data-testid="preview-scene"]');
      const playhead = window.zentuAI.player.getState().currentTime;
      return el?.dataset.hasPicture === 'true' && el.dataset.loading === 'false' && Math.abs(Number(el.dataset.frameTime) / 120000 - playhead) < 1e-6;
    });
  /**
   * Mean brightness of the preview and of its top-left corner, and where its picture's weight lies
   * across, from a screenshot of the scene once it shows the playhead's frame. An edit is drawn on
   * the frames after it: with `holds`, the preview is looked at again until a look satisfies it, up
   * to the journeys' deadline, and the last look is answered either way for the assertion to name.
   */
  const look = async (holds = () => true) => {
    const deadline = Date.now() + WAIT_MS;
    for (;;) {
      await atPlayhead();
      const seen = await measure();
      if (holds(seen) || Date.now() > deadline) return seen;
    }
  };
  const measure = async () => {
    const png = await scene.screenshot();
    return page.evaluate(async (b64) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const ctx = canvas.getContext('2d');
      ctx.drawImage(bitmap, 0, 0);
      const { data, width, height } = ctx.getImageData(0, 0, bitmap.width, bitmap.height);
      const lum = (i) => (data[i] + data[i + 1] + data[i + 2]) / 3;
      let sum = 0;
      let weightedX = 0;
      for (let i = 0; i < data.length; i += 4) {
        sum += lum(i);
        weightedX += lum(i) * ((i / 4) % width);
      }
      // The ring outside the central 60 %: what a clip scaled to half leaves to the background.
      let ring = 0;
      let count = 0;
      for (let y = 0; y < height; y += 2) {
        for (let x = 0; x < width; x += 2) {
          if (x > width * 0.2 && x < width * 0.8 && y > height * 0.2 && y < height * 0.8) continue;
          ring += lum((y * width + x) * 4);
          count += 1;
        }
      }
      return { mean: sum / (width * height), corner: ring / count, centreX: weightedX / Math.max(1, sum) / width, width, height };
    }, png.toString('base64'));
  };
  /** Types into a labelled property field and leaves it with Enter. */
  const setField = async (label, value) => {
    const field = props.getByRole('textbox', { name: label });
    await field.click();
    await page.keyboard.press('Control+A');
    await page.keyboard.type(value);
    await page.keyboard.press('Enter');
  };
  const seekTo = async (timecode) => {
    await page.locator('button[title="Click to edit time"]').click();
    await page.keyboard.press('Control+A');
    await page.keyboard.type(timecode);
    await page.keyboard.press('Enter');
  };

  await journey('without a cloud set up an imported video is not uploaded: no badge, no toast that speaks of uploading', async () => {
    await page.goto(`${base}/projects/`);
    await page.waitForFunction(() => window.__ZENTU_AI_BRIDGE_STATUS__ === 'ready' && !!window.zentuAI);
    const made = await page.evaluate(() => window.zentuAI.createProject({ name: '面板编辑' }));
    await page.evaluate((to) => window.next.router.push(to), `/editor/?project_id=${encodeURIComponent(made.id)}`);
    await assets.getByText('拖拽视频、照片和音频文件到此处').waitFor();
    // Every toast text shown from here on, however briefly.
    await page.evaluate(() => {
      window.__toastTexts = [];
      new MutationObserver(() => {
        for (const toast of document.querySelectorAll('[data-sonner-toast]')) window.__toastTexts.push(toast.textContent);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    const chooser = page.waitForEvent('filechooser');
    await assets.getByRole('button', { name: '导入' }).click();
    await (await chooser).setFiles(join(media, 'wide.mp4'));
    await assets.locator('[data-media-id][title="wide.mp4"]').waitFor();
    // The import is over once 导入 takes clicks again.
    await page.waitForFunction(() => [...document.querySelectorAll('[data-panel="assets"] button')].some((b) => b.textContent.trim() === '导入' && !b.disabled));
    const told = await page.evaluate(() => window.__toastTexts.filter((t) => /upload|上传/i.test(t)));
    assert.deepEqual(told, [], 'nothing claims an upload');
    assert.equal(await assets.locator('[data-cloud-status]').count(), 0);
    assert.equal(await page.getByText('云端同步失败').count(), 0);
    assert.equal((await snapshot()).media.find((m) => m.name === 'wide.mp4')?.cloudUpload, undefined);
  });

  await journey('with a cloud set up a picture is uploaded only once the user is signed in', async () => {
    let uploads = 0;
    let signedIn = false;
    await page.route('**/api/morvi-upload/media', (route) => {
      uploads += 1;
      return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ data: { full_url: 'https://store.example/p.png', path: 'u/p.png', att_id: 9 } }) });
    });
    await page.route('**/api/morvi-account/session', (route) =>
      route.fulfill({
        status: 200,
        contentType: 'application/json',
        body: JSON.stringify(signedIn ? { authenticated: true, user: { uid: 1, username: 'tester' } } : { authenticated: false, user: null }),
      }),
    );
    await page.evaluate(() => {
      window.__ZENTU_PAGE_ENV__ = { ...(window.__ZENTU_PAGE_ENV__ ?? {}), NEXT_PUBLIC_ZENTU_DESKTOP_API_ORIGIN: location.origin };
    });
    const importPhoto = async (name) => {
      const chooser = page.waitForEvent('filechooser');
      await assets.getByRole('button', { name: '导入' }).click();
      await (await chooser).setFiles({ name, mimeType: 'image/png', buffer: readFileSync(join(media, 'photo.png')) });
      await page.getByText(`${name} has been uploaded`).waitFor();
    };
    await importPhoto('signed-out.png');
    assert.equal(uploads, 0, 'nothing is sent while signed out');
    assert.equal(await assets.locator('[data-media-id][title="signed-out.png"] [data-cloud-status]').count(), 0);

    signedIn = true;
    await importPhoto('photo.png');
    const badge = assets.locator('[data-media-id][title="photo.png"] [data-cloud-status]');
    await badge.waitFor();
    assert.equal(uploads, 1);
    assert.equal(await badge.textContent(), '云端');
    assert.equal(await badge.getAttribute('title'), '已同步到云端');
    const photo = (await snapshot()).media.find((m) => m.name === 'photo.png');
    assert.equal(photo?.cloudUpload?.attId, 9, JSON.stringify(photo?.cloudUpload));
    assert.equal((await snapshot()).media.find((m) => m.name === 'signed-out.png')?.cloudUpload, undefined);
    await page.unroute('**/api/morvi-upload/media');
    await page.unroute('**/api/morvi-account/session');
    await assets.locator('[data-media-id][title="signed-out.png"]').click({ button: 'right' });
    await page.getByRole('menuitem', { name: '删除', exact: true }).click();
    await assets.locator('[data-media-id][title="signed-out.png"]').waitFor({ state: 'detached' });
  });

  await journey('the sort menu flips the order on the same key and sorts a new key ascending', async () => {
    const names = () => assets.locator('[data-media-id]').evaluateAll((cards) => cards.map((c) => c.getAttribute('title')));
    assert.deepEqual(await names(), ['photo.png', 'wide.mp4']);
    await assets.getByRole('button', { name: '按name排序 (升序)' }).click();
    await page.getByRole('menuitem', { name: /名称/ }).click();
    assert.deepEqual(await names(), ['wide.mp4', 'photo.png']);
    await assets.getByRole('button', { name: '按name排序 (降序)' }).click();
    await page.getByRole('menuitem', { name: /时长/ }).click();
    assert.deepEqual(await names(), ['photo.png', 'wide.mp4'], 'the picture without duration comes first');
    await assets.getByRole('button', { name: '按duration排序 (升序)' }).click();
    await page.keyboard.press('Escape');
    await page.getByRole('menu').waitFor({ state: 'detached' });
  });

  await journey('the clip added at the playhead and selected on the timeline changes the preview with opacity and scale', async () => {
    const card = assets.locator('[data-media-id][title="wide.mp4"]');
    await card.hover();
    await card.getByRole('button', { name: '添加到时间线' }).click();
    const box = page.locator('[data-timeline-element][data-element-type="video"]').first();
    await box.waitFor();
    await page.waitForSelector('[data-testid="preview-scene"][data-has-picture="true"]');
    await box.click();
    await props.getByRole('tab', { name: '变换' }).waitFor();
    const before = await look();
    log(`  before: mean ${before.mean.toFixed(1)}, corner ${before.corner.toFixed(1)}`);

    await props.getByRole('tab', { name: '混合' }).click();
    await setField('不透明度', '0.2');
    assert.equal(await props.getByRole('textbox', { name: '不透明度' }).inputValue(), '0.2');
    const faded = await look((seen) => seen.mean < before.mean * 0.4);
    log(`  opacity 0.2: mean ${faded.mean.toFixed(1)}`);
    assert.ok(faded.mean < before.mean * 0.4, `the picture fades (${before.mean} → ${faded.mean})`);
    await setField('不透明度', '1');

    await props.getByRole('tab', { name: '变换' }).click();
    await setField('X 缩放', '0.5');
    await setField('Y 缩放', '0.25+0.25');
    assert.equal(await props.getByRole('textbox', { name: 'Y 缩放' }).inputValue(), '0.5');
    const scaled = await look((seen) => seen.corner < 8 && seen.mean < before.mean * 0.5);
    log(`  scale 0.5: mean ${scaled.mean.toFixed(1)}, corner ${scaled.corner.toFixed(1)}`);
    assert.ok(before.corner > 20 && scaled.corner < 8, `the corner shows the background once the clip shrinks (${before.corner} → ${scaled.corner})`);
    assert.ok(scaled.mean < before.mean * 0.5, 'a quarter of the area keeps the picture');
  });

  await journey('the Speed field selects its number on the first press and draws its suffix 6 px after it', async () => {
    await props.getByRole('tab', { name: '速度' }).click();
    const speed = props.getByRole('textbox', { name: 'Speed' });
    await speed.click();
    await page.waitForFunction(() => {
      const input = document.activeElement;
      return input?.getAttribute('aria-label') === 'Speed' && input.value !== '' && input.selectionStart === 0 && input.selectionEnd === input.value.length;
    });
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') !== 'Speed');
    const gap = await speed.evaluate((input) => {
      // The number's width measured apart from the field, in the field's own face.
      const style = getComputedStyle(input);
      const probe = Object.assign(document.body.appendChild(document.createElement('span')), { textContent: input.value });
      const { fontFamily, fontSize, fontWeight, fontStyle, fontVariantNumeric, letterSpacing } = style;
      Object.assign(probe.style, { position: 'absolute', whiteSpace: 'pre', fontFamily, fontSize, fontWeight, fontStyle, fontVariantNumeric, letterSpacing });
      const width = probe.getBoundingClientRect().width;
      probe.remove();
      const textEnd = input.getBoundingClientRect().left + Number.parseFloat(style.paddingLeft) + width;
      return input.parentElement.querySelector('[data-number-suffix]').getBoundingClientRect().left - textEnd;
    });
    log(`  the suffix sits ${gap.toFixed(2)} px after the number`);
    assert.ok(Math.abs(gap - 6) < 1, `the suffix sits ${gap} px after the number`);
    await props.getByRole('tab', { name: '变换' }).click();
  });

  await journey('a keyframed position at two times gives the value in between', async () => {
    await seekTo('00:00:00:00');
    const toggle = props.getByRole('button', { name: 'Toggle x 位置 keyframe' });
    await toggle.click();
    await page.waitForFunction(() => document.querySelector('[data-param="transform.positionX"] button[aria-pressed="true"]'));
    await seekTo('00:00:00:20');
    assert.equal(await toggle.getAttribute('aria-pressed'), 'false');
    await setField('X 位置', '200');
    await page.waitForFunction(() => document.querySelector('[data-param="transform.positionX"] button[aria-pressed="true"]'));
    await seekTo('00:00:00:10');
    await page.waitForFunction(() => document.querySelector('[data-param="transform.positionX"] input')?.value === '100');
    assert.equal(await toggle.getAttribute('aria-pressed'), 'false');
    // The picture's centre moves right by 100 of the canvas's 1920 units at 10 f, twice that at 20 f.
    const middle = await look();
    await seekTo('00:00:00:00');
    const start = await look();
    await seekTo('00:00:00:20');
    const end = await look();
    const shift = (a, b) => (b.centreX - a.centreX) * 1920;
    log(`  picture centre moves ${shift(start, middle).toFixed(1)} then ${shift(start, end).toFixed(1)} canvas units`);
    assert.ok(Math.abs(shift(start, middle) - 100) < 25, 'halfway at 10 f');
    assert.ok(Math.abs(shift(start, end) - 200) < 25, 'the second keyframe at 20 f');
  });

  await journey('a gallery background fills the area the clip leaves, and the blur presets render live', async () => {
    await assets.getByRole('tab', { name: '设置' }).click();
    await assets.getByRole('tab', { name: '背景' }).click();
    await page.waitForFunction(() => {
      const canvas = document.querySelector('[data-blur-preview]');
      return canvas && canvas.getContext('2d').getImageData(80, 80, 1, 1).data[3] > 0;
    });
    const previews = await page.evaluate(() =>
      [...document.querySelectorAll('[data-blur-preview]')].map((canvas) => {
        const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
        let sum = 0;
        let sq = 0;
        for (let i = 0; i < data.length; i += 4) {
          const l = (data[i] + data[i + 1] + data[i + 2]) / 3;
          sum += l;
          sq += l * l;
        }
        const n = data.length / 4;
        return { intensity: Number(canvas.dataset.blurPreview), mean: sum / n, variance: sq / n - (sum / n) ** 2 };
      }),
    );
    log(`  blur previews: ${JSON.stringify(previews.map((p) => [p.intensity, Math.round(p.mean), Math.round(p.variance)]))}`);
    assert.deepEqual(previews.map((p) => p.intensity), [100, 200, 500]);
    assert.ok(previews.every((p) => p.mean > 10), 'every preset shows the picture');
    assert.ok(previews[0].variance > previews[1].variance && previews[1].variance > previews[2].variance, 'a heavier preset blurs more');

    await assets.getByRole('button', { name: 'Expand section' }).first().click();
    // The solid colours as the panel shows them: white, black, then 22 families of 11 shades,
    // each family from its lightest to its darkest.
    const solids = await assets.locator('button[aria-label^="颜色 #"]').evaluateAll((buttons) => buttons.map((b) => b.getAttribute('aria-label').slice('颜色 '.length)));
    const lightness = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).reduce((a, c, i) => a + c * [0.2126, 0.7152, 0.0722][i], 0);
    assert.equal(solids.length, 2 + 22 * 11);
    assert.equal(new Set(solids).size, solids.length, 'no colour twice');
    assert.deepEqual(solids.slice(0, 2), ['#ffffff', '#000000']);
    assert.ok(solids.every((c) => /^#[0-9a-f]{6}$/.test(c)), 'lower-case hex');
    for (let family = 0; family < 22; family += 1) {
      const shades = solids.slice(2 + family * 11, 2 + (family + 1) * 11).map(lightness);
      assert.ok(shades.every((l, i) => i === 0 || l < shades[i - 1]), `family ${family} runs from light to dark`);
    }
    await assets.getByRole('button', { name: '颜色 #ffffff', exact: true }).click();
    const white = await look((seen) => seen.corner > 240);
    log(`  white background corner ${white.corner.toFixed(1)}`);
    assert.ok(white.corner > 240, 'the background turns white');
    assert.ok(await assets.getByRole('button', { name: '颜色 #ffffff', exact: true }).evaluate((b) => b.className.includes('ring-2')), 'the chosen swatch is outlined');
  });

  await journey('choosing 9:16 in the project settings turns the preview upright', async () => {
    await assets.getByRole('tab', { name: '项目信息' }).click();
    const wide = await scene.boundingBox();
    await assets.getByRole('button', { name: '9:16' }).click();
    await page.waitForFunction(
      (w) => {
        const r = document.querySelector('[data-testid="preview-scene"]').getBoundingClientRect();
        return r.height > r.width && Math.abs(r.width - w) > 1;
      },
      wide.width,
    );
    const tall = await scene.boundingBox();
    log(`  preview ${Math.round(wide.width)}×${Math.round(wide.height)} → ${Math.round(tall.width)}×${Math.round(tall.height)}`);
    assert.ok(Math.abs(wide.width / wide.height - 16 / 9) < 0.02);
    assert.ok(Math.abs(tall.width / tall.height - 9 / 16) < 0.02);
    await page.screenshot({ path: process.env.PANEL_EDITS_SHOT ?? join(work, 'panel-edits.png') });
  });
}
