// Effects and masks in chromium: mask coverage drawn with the real 2-D canvas as frame assembly hands
// it to the compositor, checked pixel by pixel (through the CPU reference of feathering and
// inversion) against each kind's geometry worked out here on its own; effect thumbnails; and the
// effect panels driven with the mouse and keyboard.
import assert from 'node:assert/strict';

const W = 200;
const H = 160;
const QUAD = { centerX: 100, centerY: 80, width: 160, height: 120, rotationDegrees: 0, flipX: false, flipY: false };

/** Screen point → element canvas point under the quad (inverse of rotate-after-flip). */
function toElement([px, py], q) {
  const a = (-q.rotationDegrees * Math.PI) / 180;
  const rx = px - q.centerX;
  const ry = py - q.centerY;
  let x = rx * Math.cos(a) - ry * Math.sin(a);
  let y = rx * Math.sin(a) + ry * Math.cos(a);
  if (q.flipX) x = -x;
  if (q.flipY) y = -y;
  return [x + q.width / 2, y + q.height / 2];
}

/** Element point → mask frame: from the mask centre, unrotated. */
function toMask([x, y], p, q) {
  const a = (-(p.rotation ?? 0) * Math.PI) / 180;
  const dx = x - (q.width / 2 + (p.centerX ?? 0) * q.width);
  const dy = y - (q.height / 2 + (p.centerY ?? 0) * q.height);
  return [dx * Math.cos(a) - dy * Math.sin(a), dx * Math.sin(a) + dy * Math.cos(a)];
}

function inPolygon([x, y], poly) {
  let inside = false;
  for (let i = 0, j = poly.length - 1; i < poly.length; j = i++) {
    const [xi, yi] = poly[i];
    const [xj, yj] = poly[j];
    if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

function cubic(p0, p1, p2, p3, steps) {
  const out = [];
  for (let i = 0; i <= steps; i += 1) {
    const t = i / steps;
    const u = 1 - t;
    out.push([0, 1].map((k) => u * u * u * p0[k] + 3 * u * u * t * p1[k] + 3 * u * t * t * p2[k] + t * t * t * p3[k]));
  }
  return out;
}

/** Each kind's inside test in the mask frame, written from its description. */
const SHAPES = {
  rectangle: ([x, y], hw, hh) => Math.abs(x) <= hw && Math.abs(y) <= hh,
  ellipse: ([x, y], hw, hh) => (x / hw) ** 2 + (y / hh) ** 2 <= 1,
  diamond: ([x, y], hw, hh) => Math.abs(x) / hw + Math.abs(y) / hh <= 1,
  star: (p, hw, hh) =>
    inPolygon(p, Array.from({ length: 10 }, (_, i) => {
      const a = (i * Math.PI) / 5 - Math.PI / 2;
      const k = i % 2 === 0 ? 1 : 0.45;
      return [Math.cos(a) * hw * k, Math.sin(a) * hh * k];
    })),
  heart: (p, hw, hh) =>
    inPolygon(p, [
      ...cubic([0, -0.475 * hh], [hw, -1.225 * hh], [hw, -0.125 * hh], [0, 0.725 * hh], 200),
      ...cubic([0, 0.725 * hh], [-hw, -0.125 * hh], [-hw, -1.225 * hh], [0, -0.475 * hh], 200),
    ]),
};

function insideTest(type, params, q) {
  return (screen) => {
    const e = toElement(screen, q);
    if (e[0] < 0 || e[1] < 0 || e[0] > q.width || e[1] > q.height) return false;
    if (type === 'split') {
      const a = ((params.rotation ?? 0) * Math.PI) / 180;
      const [x, y] = [e[0] - (q.width / 2 + (params.centerX ?? 0) * q.width), e[1] - (q.height / 2 + (params.centerY ?? 0) * q.height)];
      return x * Math.cos(a) + y * Math.sin(a) >= 0;
    }
    const m = toMask(e, params, q);
    if (type === 'cinematic-bars') return Math.abs(m[1]) <= (Math.max(params.height, 0.01) * q.height) / 2 && Math.abs(m[0]) <= Math.max(params.width * q.width, q.width) / 2;
    if (type === 'freeform') return inPolygon(m, params.path.map((pt) => [pt.x * q.width * (params.scale ?? 1), pt.y * q.height * (params.scale ?? 1)]));
    return SHAPES[type](m, (Math.max(params.width, 0.01) * q.width) / 2, (Math.max(params.height, 0.01) * q.height) / 2);
  };
}

const GRID = [];
for (let y = 1; y < H; y += 3) for (let x = 1; x < W; x += 3) GRID.push([x, y]);

/** 1 or 0 where every point within `radius` of the pixel centre agrees, else null (too near an edge). */
function settled(inside, [x, y], radius) {
  const c = [x + 0.5, y + 0.5];
  const ring = Array.from({ length: 16 }, (_, i) => [c[0] + radius * Math.cos((i * Math.PI) / 8), c[1] + radius * Math.sin((i * Math.PI) / 8)]);
  const values = [c, ...ring].map(inside);
  return values.every(Boolean) ? 1 : values.some(Boolean) ? null : 0;
}

const triangle = [
  { id: 'a', x: 0, y: -0.3, inX: 0, inY: 0, outX: 0, outY: 0 },
  { id: 'b', x: 0.3, y: 0.3, inX: 0, inY: 0, outX: 0, outY: 0 },
  { id: 'c', x: -0.3, y: 0.3, inX: 0, inY: 0, outX: 0, outY: 0 },
];
const box = { centerX: 0.05, centerY: -0.05, width: 0.5, height: 0.5, rotation: 20, scale: 1 };
const KINDS = [
  ['split', { centerX: 0.1, centerY: 0, rotation: 30 }],
  ['cinematic-bars', { centerX: 0, centerY: 0.1, width: 0.5, height: 0.4, rotation: 10, scale: 1 }],
  ['rectangle', box],
  ['ellipse', box],
  ['heart', { ...box, rotation: 0 }],
  ['diamond', box],
  ['star', box],
  ['freeform', { path: triangle, closed: true, centerX: 0, centerY: 0, rotation: 15, scale: 1 }],
];

export default async function effectsMasksJourneys({ page, base, journey, log }) {
  page.on('pageerror', (error) => log(`page error: ${error.message}`));
  page.on('console', (message) => message.type() === 'error' && log(`console: ${message.text()}`));
  page.on('response', (r) => r.status() >= 400 && log(`${r.status()}: ${r.url()}`));
  await page.goto(`${base}/__e2e__/effects-masks/`);
  await page.waitForFunction(() => '__effectsMasksE2E' in window);
  await page.evaluate(() => window.__effectsMasksE2E.ready());
  const coverage = (args) => page.evaluate((a) => window.__effectsMasksE2E.maskCoverage(a), { width: W, height: H, points: GRID, ...args });

  async function checkHard(type, params, { quad = QUAD, inverted = false } = {}) {
    const result = await coverage({ mask: { type, params: { ...params, inverted } }, transform: quad });
    const inside = insideTest(type, params, quad);
    let checked = 0;
    GRID.forEach((p, i) => {
      const expected = settled(inside, p, 1.2);
      if (expected === null) return;
      checked += 1;
      const want = inverted ? 1 - expected : expected;
      assert.ok(Math.abs(result.factors[i] - want) < 0.02, `${type} at ${p}: factor ${result.factors[i]}, expected ${want}`);
    });
    assert.ok(checked > GRID.length * 0.8, `${type}: only ${checked} settled points`);
    return result;
  }

  await journey('every mask kind covers exactly its shape when hard', async () => {
    for (const [type, params] of KINDS) {
      const result = await checkHard(type, params);
      assert.equal(result.descriptor.feather, 0);
      assert.equal(result.descriptor.inverted, false);
    }
  });

  await journey('feathered masks soften over the feather width on both sides of the edge', async () => {
    const F = 16;
    for (const [type, params] of KINDS.filter(([t]) => t !== 'split')) {
      const result = await coverage({ mask: { type, params: { ...params, feather: F } }, transform: QUAD });
      assert.equal(result.descriptor.feather, F, type);
      const inside = insideTest(type, params, QUAD);
      GRID.forEach((p, i) => {
        const expected = settled(inside, p, F / 2 + 2);
        if (expected !== null) assert.ok(Math.abs(result.factors[i] - expected) < 0.02, `${type} feathered at ${p}: ${result.factors[i]} vs ${expected}`);
      });
      assert.ok(result.partial > 40, `${type}: ${result.partial} soft pixels`);
    }
    // The split draws its own soft edge: a linear ramp along the normal, and the compositor adds none.
    const split = await coverage({ mask: { type: 'split', params: { centerX: 0, centerY: 0, rotation: 0, feather: 40 } }, transform: QUAD, points: [[99, 80], [109, 80], [89, 80], [125, 80], [70, 80]] });
    assert.equal(split.descriptor.feather, 0);
    const [mid, ahead, behind, far, gone] = split.factors;
    assert.ok(Math.abs(mid - 0.4875) < 0.03 && Math.abs(ahead - 0.7375) < 0.03 && Math.abs(behind - 0.2375) < 0.03, JSON.stringify(split.factors));
    assert.equal(far, 1);
    assert.equal(gone, 0);
  });

  await journey('inverted masks show everything but the shape', async () => {
    for (const [type, params] of [KINDS[6], KINDS[3], KINDS[0]]) await checkHard(type, params, { inverted: true });
    const soft = await coverage({ mask: { type: 'star', params: { ...box, feather: 10, inverted: true } }, transform: QUAD, points: [[100, 78], [5, 5]] });
    assert.deepEqual(soft.factors, [0, 1]);
  });

  await journey('a mask follows a rotated and flipped element', async () => {
    const quad = { ...QUAD, rotationDegrees: 90, flipX: true };
    const params = { centerX: 0.25, centerY: 0, width: 0.2, height: 0.2, rotation: 0, scale: 1 };
    await checkHard('rectangle', params, { quad });
    const result = await coverage({ mask: { type: 'rectangle', params }, transform: quad, points: [[100, 40], [100, 120]] });
    assert.deepEqual(result.factors, [1, 0]);
  });

  await journey('outlines are drawn inside, centred on or outside the edge in the stroke colour', async () => {
    const rect = { centerX: 0, centerY: 0, width: 0.5, height: 0.5, rotation: 0, scale: 1, strokeWidth: 6, strokeColor: '#ff3300' };
    const points = [[53, 80], [56, 80], [59, 80], [60, 80], [62, 80], [64, 80], [67, 80]];
    const alpha = async (strokeAlign) => (await coverage({ mask: { type: 'rectangle', params: { ...rect, strokeAlign } }, transform: QUAD, points })).stroke.map((px) => px[3]);
    const on = (a) => a > 200;
    assert.deepEqual((await alpha('center')).map(on), [false, false, true, true, true, false, false]);
    assert.deepEqual((await alpha('inside')).map(on), [false, false, false, true, true, true, false]);
    assert.deepEqual((await alpha('outside')).map(on), [false, true, true, false, false, false, false]);
    const colour = await coverage({ mask: { type: 'rectangle', params: rect }, transform: QUAD, points: [[60, 80]] });
    assert.deepEqual(colour.stroke[0].slice(0, 3), [255, 51, 0]);

    const split = await coverage({ mask: { type: 'split', params: { centerX: 0, centerY: 0, rotation: 0, strokeWidth: 4 } }, transform: QUAD, points: [[100, 80], [100, 10], [110, 80]] });
    assert.deepEqual(split.stroke.map((px) => px[3] > 200), [true, false, false]);
    const missing = await coverage({ mask: { type: 'split', params: { centerX: 0.7, centerY: 0, rotation: 0, strokeWidth: 4 } }, transform: QUAD, points: [[100, 80]] });
    assert.equal(missing.strokeCount, 0);
    assert.equal(missing.covered, 0);

    // The pen outline keeps only the part over the shape when inside, only the rest when outside.
    const pen = { path: triangle, closed: true, centerX: 0, centerY: 0, rotation: 0, scale: 1, strokeWidth: 8 };
    const penPoints = [[100, 45], [100, 40]]; // just inside and just outside the top vertex
    const inner = await coverage({ mask: { type: 'freeform', params: { ...pen, strokeAlign: 'inside' } }, transform: QUAD, points: penPoints });
    const outer = await coverage({ mask: { type: 'freeform', params: { ...pen, strokeAlign: 'outside' } }, transform: QUAD, points: penPoints });
    assert.deepEqual(inner.stroke.map((px) => px[3] > 128), [true, false]);
    assert.deepEqual(outer.stroke.map((px) => px[3] > 128), [false, true]);
  });

  await journey('a text mask covers its glyphs around the mask centre; blank text does not mask', async () => {
    const text = { content: 'Mask', fontSize: 40, fontFamily: 'Arial', fontWeight: 'bold', fontStyle: 'normal', textDecoration: 'none', letterSpacing: 0, lineHeight: 1.2, centerX: 0, centerY: 0, rotation: 0, scale: 1 };
    const hard = await coverage({ mask: { type: 'text', params: text }, transform: QUAD });
    log(`text mask: ${hard.covered} px in ${JSON.stringify(hard.bbox)}`);
    assert.ok(hard.covered > 300, `text covers ${hard.covered} px`);
    const cx = (hard.bbox.minX + hard.bbox.maxX) / 2;
    const cy = (hard.bbox.minY + hard.bbox.maxY) / 2;
    assert.ok(Math.abs(cx - 100) < 6 && Math.abs(cy - 80) < 8, `text centred at ${cx}, ${cy}`);
    assert.ok(hard.bbox.maxX - hard.bbox.minX > hard.bbox.maxY - hard.bbox.minY);
    const soft = await coverage({ mask: { type: 'text', params: { ...text, feather: 12 } }, transform: QUAD });
    assert.equal(soft.descriptor.feather, 12);
    assert.ok(soft.partial > hard.partial * 2, `feathered text: ${soft.partial} soft pixels vs ${hard.partial}`);
    const inverted = await coverage({ mask: { type: 'text', params: text }, transform: QUAD, points: [[100, 80], [25, 25]] });
    const invertedText = await coverage({ mask: { type: 'text', params: { ...text, inverted: true } }, transform: QUAD, points: [[25, 25]] });
    assert.equal(inverted.factors[1], 0);
    assert.equal(invertedText.factors[0], 1);
    const stroked = await coverage({ mask: { type: 'text', params: { ...text, strokeWidth: 3 } }, transform: QUAD });
    assert.ok(stroked.strokeCount > 100, `text outline ${stroked.strokeCount} px`);
    assert.equal((await coverage({ mask: { type: 'text', params: { ...text, content: '   ' } }, transform: QUAD })).active, false);
    assert.equal((await coverage({ mask: { type: 'freeform', params: { path: triangle, closed: false, strokeWidth: 4 } }, transform: QUAD })).active, false);
  });

  await effectPanelJourneys({ page, journey, log });
}

async function effectPanelJourneys({ page, journey, log }) {
  const api = (name, ...args) => page.evaluate(([n, a]) => window.__effectsMasksE2E[n](...a), [name, args]);
  const thumbnail = (args) => api('previewThumbnail', args);
  const isPhotoSky = ([r, g, b]) => b > 200 && r < 140;
  const isSun = ([r, g, b]) => r > 230 && g > 180 && b < 140;

  await journey('effect thumbnails: the drawn photo, filtered by the real compositor once the GPU is up', async () => {
    const none = await thumbnail({ effectType: 'blur', gpu: false });
    assert.deepEqual(none.size, [160, 160]);
    assert.equal(none.blankBeforeLoad, true);
    assert.ok(isPhotoSky(none.sky) && isSun(none.sun), JSON.stringify(none));
    assert.deepEqual(none.calls, []);

    const gpu = await thumbnail({ effectType: 'blur', gpu: true });
    assert.deepEqual(gpu.errors, []);
    assert.deepEqual(gpu.calls, [
      [
        // Intensity 15 at the 160 x 160 thumbnail: sigma 3 x 160 / 1920 across, 3 x 160 / 1080 down.
        { shader: 'gaussian-blur', uniforms: [{ name: 'u_sigma', value: [0.25] }, { name: 'u_step', value: [1] }, { name: 'u_direction', value: [1, 0] }] },
        { shader: 'gaussian-blur', uniforms: [{ name: 'u_sigma', value: [(3 * 160) / 1080] }, { name: 'u_step', value: [1] }, { name: 'u_direction', value: [0, 1] }] },
      ],
    ]);
    assert.ok(isPhotoSky(gpu.sky), JSON.stringify(gpu.sky));
    // A strong blur visibly softens the photo's edges on the GPU.
    const strong = await thumbnail({ effectType: 'blur', params: { intensity: 100 }, gpu: true });
    assert.deepEqual(strong.errors, []);
    assert.ok(strong.changed > 200, `changed pixels: ${strong.changed}`);
    const zero = await thumbnail({ effectType: 'blur', params: { intensity: 0 }, gpu: true });
    assert.deepEqual(zero.calls, []);
    assert.equal(zero.changed, 0);
    const unknown = await thumbnail({ effectType: 'sepia', gpu: true });
    assert.ok(unknown.errors.includes('Failed to render effect preview'), JSON.stringify(unknown.errors));
    assert.ok(isSun(unknown.sun));
  });

  await journey('effects view and tabs: add, toggle, edit, keyframe, reorder, remove with mouse and keyboard', async () => {
    await api('mountPanels');
    const clip = page.locator('#clip');
    await clip.getByText('暂无特效').waitFor();
    await clip.getByText('从素材面板添加特效到此图层。').waitFor();
    await clip.getByRole('button', { name: '打开特效' }).click();
    assert.deepEqual((await api('state')).opened, ['effects']);

    // The card's thumbnail is the bundled photo through the compositor the start-up connected.
    await page.waitForFunction(() => {
      const canvas = document.querySelector('[data-effect-preview="blur"]');
      const data = canvas?.getContext('2d')?.getImageData(80, 5, 1, 1).data;
      return data && data[3] === 255 && data[2] > 150;
    });
    await page.locator('[data-effect-card="blur"]').click();
    let state = await api('state');
    assert.deepEqual(state.effectElements, [{ trackType: 'effect', startTime: 120000, name: 'Blur', params: { intensity: 15 } }]);

    await api('addClipEffect');
    await api('addClipEffect');
    await clip.locator('[data-effect-section]').nth(1).waitFor();
    const [first, second] = (await api('state')).clipEffects.map((e) => e.id);

    await clip.getByRole('button', { name: 'Toggle Blur' }).first().click();
    state = await api('state');
    assert.deepEqual(state.clipEffects.map((e) => e.enabled), [false, true]);

    // Typing previews; Enter commits one undoable step.
    const box = clip.locator(`[data-effect-section="${second}"] input[type="text"]`);
    await box.click();
    await box.fill('40');
    assert.equal((await api('state')).previewActive, true);
    await box.press('Enter');
    state = await api('state');
    assert.deepEqual(state.clipEffects.map((e) => e.intensity), [15, 40]);
    assert.equal(state.previewActive, false);
    await api('undo');
    assert.deepEqual((await api('state')).clipEffects.map((e) => e.intensity), [15, 15]);

    // With a keyframe at the playhead, an edit moves the key and leaves the stored value.
    await clip.locator(`[data-effect-section="${second}"]`).getByRole('button', { name: 'Toggle intensity keyframe' }).click();
    state = await api('state');
    assert.deepEqual(state.animatedPaths, [`effects.${second}.params.intensity`]);
    await box.click();
    await box.fill('70');
    await box.press('Enter');
    state = await api('state');
    assert.deepEqual(state.clipEffects.map((e) => e.intensity), [15, 15]);
    assert.equal(JSON.stringify(state.animated).includes('"value":70'), true, JSON.stringify(state.animated));
    assert.equal(await box.inputValue(), '70');

    // Drag the second section above the first.
    await clip.locator(`[data-effect-section="${second}"] [aria-label="拖动调整 Blur 的顺序"]`).dragTo(clip.locator(`[data-effect-section="${first}"]`));
    assert.deepEqual((await api('state')).clipEffects.map((e) => e.id), [second, first]);

    if (process.env.EFFECTS_SHOT) await page.screenshot({ path: process.env.EFFECTS_SHOT });
    await clip.getByRole('button', { name: 'Remove Blur' }).first().click();
    assert.deepEqual((await api('state')).clipEffects.map((e) => e.id), [first]);

    // The standalone tab edits the effect element's own parameters; the keyboard commits on release.
    await api('showStandalone');
    const standalone = page.locator('#standalone');
    await standalone.getByText('Effect', { exact: true }).waitFor();
    assert.equal(await standalone.getByRole('button', { name: /Toggle|Remove/ }).count(), 0);
    const slider = standalone.getByRole('slider');
    await slider.focus();
    await slider.press('ArrowRight');
    state = await api('state');
    assert.deepEqual(state.effectElements[0].params, { intensity: 16 });
    assert.equal(state.previewActive, false);
    log('effect panels driven with mouse and keyboard');
  });
}
