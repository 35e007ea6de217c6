// Draws the effect preview photo (public/effects/preview.jpg) with ffmpeg: a sky, a sun, hills and a
// fine striped field, so that blur and other filters show on the thumbnails. Skips when it exists.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const webRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const out = join(webRoot, 'public', 'effects', 'preview.jpg');
const script = fileURLToPath(import.meta.url);

if (existsSync(out) && !process.argv.includes('--force')) process.exit(0);
mkdirSync(dirname(out), { recursive: true });

const size = 320;
// Hills: a ridge line made of two sines; below it a field of diagonal stripes; above it the sky.
const ridge = '(215+18*sin(X/23)+10*sin(X/9+1))';
const sun = `lt(hypot(X-228,Y-92),34)`;
const stripes = 'lt(mod(X+Y,12),6)';
const channel = (sky, sunValue, fieldA, fieldB) =>
  `if(gt(Y,${ridge}),if(${stripes},${fieldA},${fieldB}),if(${sun},${sunValue},${sky}))`;
const expr = {
  r: channel('70+Y*0.5', 255, '60+Y/8', '30+Y/10'),
  g: channel('130+Y*0.35', 214, '150-Y/8', '100-Y/10'),
  b: channel('235-Y*0.2', 90, '70', '40'),
};
try {
  execFileSync('ffmpeg', [
    '-hide_banner', '-loglevel', 'error', '-y',
    '-f', 'lavfi', '-i', `color=c=black:s=${size}x${size}:d=1,format=rgb24`,
    '-vf', `geq=r='${expr.r}':g='${expr.g}':b='${expr.b}',format=yuvj444p`,
    '-frames:v', '1', '-q:v', '3', out,
  ]);
} catch (error) {
  console.error(`${script}: ffmpeg could not draw the effect preview photo: ${error.message}`);
  process.exit(1);
}
console.log(`build-effect-preview: wrote ${out}`);
