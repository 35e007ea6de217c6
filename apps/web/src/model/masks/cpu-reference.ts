/**
 * The compositor's mask maths on the CPU, for checking coverage pixel by pixel: feathering by the
 * signed distance between inside and outside pixels, then inversion, then alpha multiplication.
 * Distances here are exact; the GPU's jump flood approximates them.
 */

const NO_SEED = 100000;
const INF = 1e20;

/** Squared distances along one line to the nearest seed (f = 0 at seeds, INF elsewhere). */
function distanceTransform1D(f: Float64Array, n: number, d: Float64Array, v: Int32Array, z: Float64Array): void {
  let k = 0;
  v[0] = 0;
  z[0] = -INF;
  z[1] = INF;
  for (let q = 1; q < n; q += 1) {
    let s = (f[q] + q * q - (f[v[k]] + v[k] * v[k])) / (2 * q - 2 * v[k]);
    while (s <= z[k]) {
      k -= 1;
      s = (f[q] + q * q - (f[v[k]] + v[k] * v[k])) / (2 * q - 2 * v[k]);
    }
    k += 1;
    v[k] = q;
    z[k] = s;
    z[k + 1] = INF;
  }
  k = 0;
  for (let q = 0; q < n; q += 1) {
    while (z[k + 1] < q) k += 1;
    d[q] = (q - v[k]) * (q - v[k]) + f[v[k]];
  }
}

/** Euclidean distance from each pixel to the nearest pixel where `isSeed` holds; NO_SEED when none does. */
export function distanceToSeeds(width: number, height: number, isSeed: (index: number) => boolean): Float64Array {
  const grid = new Float64Array(width * height);
  let any = false;
  for (let i = 0; i < grid.length; i += 1) {
    const seed = isSeed(i);
    grid[i] = seed ? 0 : INF;
    any ||= seed;
  }
  if (!any) return grid.fill(NO_SEED);
  const n = Math.max(width, height);
  const f = new Float64Array(n);
  const d = new Float64Array(n);
  const v = new Int32Array(n);
  const z = new Float64Array(n + 1);
  for (let x = 0; x < width; x += 1) {
    for (let y = 0; y < height; y += 1) f[y] = grid[y * width + x];
    distanceTransform1D(f, height, d, v, z);
    for (let y = 0; y < height; y += 1) grid[y * width + x] = d[y];
  }
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) f[x] = grid[y * width + x];
    distanceTransform1D(f, width, d, v, z);
    for (let x = 0; x < width; x += 1) grid[y * width + x] = Math.sqrt(d[x]);
  }
  return grid;
}

function smoothstep(edge0: number, edge1: number, x: number): number {
  const t = Math.min(1, Math.max(0, (x - edge0) / (edge1 - edge0)));
  return t * t * (3 - 2 * t);
}

/**
 * Softens a coverage map over `feather` pixels centred on its edge: inside seeds are pixels above
 * one half, outside seeds below; coverage = smoothstep(-f/2, f/2, d_out - d_in). Feather 0 or less
 * leaves the map as it is.
 */
export function featherCoverage({ coverage, width, height, feather }: { coverage: Float32Array; width: number; height: number; feather: number }): Float32Array {
  if (!(feather > 0)) return Float32Array.from(coverage);
  const dIn = distanceToSeeds(width, height, (i) => coverage[i] > 0.5);
  const dOut = distanceToSeeds(width, height, (i) => coverage[i] < 0.5);
  const half = feather * 0.5;
  const out = new Float32Array(coverage.length);
  for (let i = 0; i < out.length; i += 1) out[i] = smoothstep(-half, half, dOut[i] - dIn[i]);
  return out;
}

/** The factor the compositor multiplies a layer's alpha by at each pixel: feathered, then inverted. */
export function maskAlphaFactors({
  coverage,
  width,
  height,
  feather,
  inverted,
}: {
  coverage: Float32Array;
  width: number;
  height: number;
  feather: number;
  inverted: boolean;
}): Float32Array {
  const m = featherCoverage({ coverage, width, height, feather });
  if (inverted) for (let i = 0; i < m.length; i += 1) m[i] = 1 - m[i];
  return m;
}

/** Coverage of a texture's pixels: their alpha, 0..1 (the texture is white where it covers). */
export function coverageFromRgba(rgba: Uint8ClampedArray): Float32Array {
  const out = new Float32Array(rgba.length / 4);
  for (let i = 0; i < out.length; i += 1) out[i] = rgba[i * 4 + 3] / 255;
  return out;
}
