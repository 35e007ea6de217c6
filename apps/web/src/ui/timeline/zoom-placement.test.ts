import { describe, expect, it } from 'vitest';
import { ZoomPlacement, type Placed } from './zoom-placement';

const T = 120000;
const el = (): Placed => ({ style: { left: '', width: '', transform: '' } });

describe('zoom placement', () => {
  it('places boxes when added and moves every placed one on a zoom step, but not removed ones', () => {
    const placement = new ZoomPlacement(1);
    const a = el();
    const b = el();
    const gone = el();
    placement.placeBox(a, 2 * T, 3 * T);
    placement.placeBox(b, 0.5 * T, T / 3);
    placement.placeBox(gone, 0, T);
    expect(a.style).toMatchObject({ left: '100px', width: '150px' });
    placement.remove(gone);

    placement.setZoom(2);
    expect(a.style).toMatchObject({ left: '200px', width: '300px' });
    expect(b.style.left).toBe('50px');
    expect(parseFloat(b.style.width)).toBeCloseTo(100 / 3, 9);
    expect(gone.style).toMatchObject({ left: '0px', width: '50px' });

    // a box placed again (its start changed) keeps only its new place
    placement.placeBox(a, 4 * T, 3 * T);
    expect(a.style.left).toBe('400px');
    placement.setZoom(0.5);
    expect(a.style).toMatchObject({ left: '100px', width: '75px' });
  });

  it('snaps left edges to the device grid and leaves widths exact', () => {
    const placement = new ZoomPlacement(1);
    const box = el();
    placement.placeBox(box, 0.213 * T, 0.213 * T); // 10.65 px
    expect(box.style.left).toBe(`${Math.round(10.65 * (globalThis.devicePixelRatio ?? 1)) / (globalThis.devicePixelRatio ?? 1)}px`);
    expect(parseFloat(box.style.width)).toBeCloseTo(10.65, 9);
  });

  it('scales a layer laid out at a base rate to the zoom', () => {
    const placement = new ZoomPlacement(0.5);
    const layer = el();
    placement.placeScaled(layer, 50);
    expect(layer.style.transform).toBe('scaleX(0.5)');
    placement.setZoom(3);
    expect(layer.style.transform).toBe('scaleX(3)');
  });
});
