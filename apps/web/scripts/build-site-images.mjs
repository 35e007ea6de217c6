// Draws the site's pictures at build time with ffmpeg (a Debian package the app already needs)
// and the Noto CJK face: the brand image and logo (around the app's emblem) and the landing
// background; the favicons and platform icons come from build-icons.mjs. Everything is drawn here from shapes, gradients and text; nothing is copied in.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const publicDir = join(here, '..', 'public');
const fontFile = ['/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc', '/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc'].find(existsSync);
const ffmpeg = process.env.FFMPEG_PATH || 'ffmpeg';

const OUTPUTS = {
  brand: join(publicDir, 'brand', 'qirpzentu.jpg'),
  landing: join(publicDir, 'landing-page-dark.png'),
  landingLight: join(publicDir, 'landing-page-light.png'),
  icon: join(publicDir, 'generated-icon-512.png'),
};

function upToDate() {
  const script = statSync(fileURLToPath(import.meta.url)).mtimeMs;
  const all = Object.values(OUTPUTS);
  return all.every((file) => existsSync(file) && statSync(file).mtimeMs >= script);
}

function run(args) {
  execFileSync(ffmpeg, ['-hide_banner', '-loglevel', 'error', '-y', ...args], { stdio: ['ignore', 'inherit', 'inherit'] });
}

// drawtext arguments: the text goes through a filter-graph escape of ':' and '\'.
function text(value, { size, x, y, color = 'white', alpha = 1 }) {
  const escaped = value.replace(/\\/g, '\\\\').replace(/:/g, '\\:').replace(/'/g, "\\'");
  return `drawtext=fontfile=${fontFile}:text='${escaped}':fontsize=${size}:fontcolor=${color}@${alpha}:x=${x}:y=${y}`;
}

// The emblem: a rounded blue tile with the character 墨 and two trim handles, on a square canvas.
function emblemFilters(size) {
  const r = Math.round(size * 0.22);
  const handleW = Math.round(size * 0.06);
  const handleH = Math.round(size * 0.5);
  const top = Math.round((size - handleH) / 2);
  return [
    // Rounded tile: a gradient masked to a rounded square through geq's alpha.
    `format=rgba,geq=r='22+(X/W)*40':g='120+(Y/H)*60':b='243-(X/W)*30':a='if(gt(pow(max(abs(X-W/2)-(W/2-${r}),0),2)+pow(max(abs(Y-H/2)-(H/2-${r}),0),2),${r}*${r}),0,255)'`,
    `drawbox=x=${Math.round(size * 0.14)}:y=${top}:w=${handleW}:h=${handleH}:color=white@0.9:t=fill`,
    `drawbox=x=${size - Math.round(size * 0.14) - handleW}:y=${top}:w=${handleW}:h=${handleH}:color=white@0.9:t=fill`,
    text('墨', { size: Math.round(size * 0.5), x: '(w-text_w)/2', y: '(h-text_h)/2-text_h*0.08' }),
  ].join(',');
}

function build() {
  if (!fontFile) throw new Error('build-site-images: the Noto CJK font (fonts-noto-cjk) is not installed');
  mkdirSync(join(publicDir, 'brand'), { recursive: true });

  // The emblem at 512 px, placed in the brand image.
  run(['-f', 'lavfi', '-i', 'color=c=black@0:s=512x512,format=rgba', '-vf', emblemFilters(512), '-frames:v', '1', OUTPUTS.icon]);

  // Brand image 1200 × 630: the emblem in the centre square (the logo crops to it), name and tagline.
  run([
    '-f', 'lavfi', '-i', 'gradients=s=1200x630:c0=0x0b1220:c1=0x0d2a44:x0=0:y0=0:x1=1200:y1=630:d=1',
    '-i', OUTPUTS.icon,
    '-filter_complex',
    [
      '[1:v]scale=330:330[e]',
      '[0:v][e]overlay=x=(W-w)/2:y=60',
      text('墨维AI剪辑', { size: 64, x: '(w-text_w)/2', y: 418 }),
      text('面向中文内容创作的智能视频剪辑工具。', { size: 30, x: '(w-text_w)/2', y: 512, alpha: 0.75 }),
    ].join(','),
    '-frames:v', '1', '-q:v', '3', OUTPUTS.brand,
  ]);

  // Landing background 1269 × 1904: a dark field with a glow and timeline-like clip bars.
  const bars = [];
  const colors = ['0x16a9f3', '0x3abcfd', '0x23d160', '0xaf57db', '0xe88c30', '0x2662d9'];
  for (let row = 0; row < 14; row += 1) {
    let x = (row * 97) % 180;
    for (let i = 0; x < 1269; i += 1) {
      const w = 120 + ((row * 53 + i * 71) % 260);
      const color = colors[(row + i) % colors.length];
      bars.push(`drawbox=x=${x}:y=${260 + row * 110}:w=${w}:h=64:color=${color}@${0.18 + ((row + i) % 4) * 0.06}:t=fill`);
      x += w + 18 + ((row + i * 5) % 40);
    }
  }
  run([
    '-f', 'lavfi', '-i', 'gradients=s=1269x1904:c0=0x05070c:c1=0x0a1a2c:c2=0x05070c:x0=0:y0=0:x1=1269:y1=1904:d=1:n=3',
    '-vf', [...bars, 'drawbox=x=632:y=200:w=4:h=1620:color=0x3abcfd@0.6:t=fill', 'gblur=sigma=2'].join(','),
    '-frames:v', '1', OUTPUTS.landing,
  ]);
  // The light theme shows the same picture with its colours inverted, drawn here rather than by a
  // CSS filter: a full-window filter stalls painting in a web view without a GPU.
  run(['-i', OUTPUTS.landing, '-vf', 'negate', OUTPUTS.landingLight]);
}

if (upToDate()) {
  console.log('build-site-images: up to date');
} else {
  build();
  console.log(`build-site-images: wrote ${publicDir}`);
}
