// The road benchmark's folder of raw footage, made with ffmpeg and espeak-ng: four 15 s 1080p30
// H.264 clips (60 s in all; two with Mandarin narration, one with street noise, one silent), each
// with a caption burnt in, a portrait cover picture and 60 s of music. The pictures are smooth test
// patterns: OCR takes far longer over pixel noise (a cellular automaton's clip took 40 times as
// long as these), which camera footage is not. The same folder serves every build of a run.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const CLIP_SECONDS = 15;
export const FOOTAGE_SECONDS = 4 * CLIP_SECONDS;
const FONT = '/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc';

export const NARRATION = [
  '大家好，今天带你们去看一家开了二十年的老面馆。老板每天凌晨四点开始熬汤，一碗面只卖十五块。排队的人从门口一直排到街角。',
  '这家店的招牌是牛肉面，汤头清亮，牛肉切得很厚。吃完以后我终于明白，为什么这么多人愿意等半个小时。',
];

function ffmpeg(args) {
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args], { stdio: ['ignore', 'ignore', 'inherit'] });
}

function caption(text) {
  return `drawtext=fontfile=${FONT}:text='${text}':fontsize=72:fontcolor=white:box=1:boxcolor=black@0.6:boxborderw=18:x=(w-text_w)/2:y=h-220`;
}

const picture = (source) =>
  ['-f', 'lavfi', '-i', `${source}${source.includes('=') ? ':' : '='}size=1920x1080:rate=30`];
const h264 = ['-c:v', 'libx264', '-preset', 'veryfast', '-g', '60', '-pix_fmt', 'yuv420p'];

/** A 15 s clip of `source` with `text` burnt in; `sound` is an input's arguments and its filter, or none. */
function clip(name, source, text, sound) {
  const graph = [`[0:v]format=yuv420p,${caption(text)}[v]`];
  if (sound) graph.push(`[1:a]${sound.filter}[a]`);
  ffmpeg([
    ...picture(source),
    ...(sound ? sound.input : []),
    '-filter_complex', graph.join(';'),
    '-map', '[v]', ...(sound ? ['-map', '[a]', '-c:a', 'aac', '-b:a', '128k'] : []),
    ...h264, '-t', String(CLIP_SECONDS), name,
  ]);
}

/** Writes the folder's six files into `dir` (made when missing); returns `dir`. */
export function makeFootage(dir) {
  mkdirSync(dir, { recursive: true });
  const scratch = mkdtempSync(join(tmpdir(), 'zentu-road-speech-'));
  const speech = NARRATION.map((text, i) => {
    const wav = join(scratch, `narration${i + 1}.wav`);
    execFileSync('espeak-ng', ['-v', 'cmn', '-s', '165', '-w', wav, text]);
    return { input: ['-i', wav], filter: `aresample=48000,apad,atrim=0:${CLIP_SECONDS}` };
  });
  clip(join(dir, '01-口播-开场.mp4'), 'testsrc2', '老面馆 凌晨四点开始熬汤', speech[0]);
  clip(join(dir, '02-口播-招牌.mp4'), 'gradients=speed=0.02:nb_colors=4', '招牌牛肉面 一碗十五块', speech[1]);
  clip(join(dir, '03-街景.mp4'), 'mandelbrot', '街角排队的人', {
    input: ['-f', 'lavfi', '-i', `anoisesrc=color=pink:amplitude=0.05:duration=${CLIP_SECONDS}:sample_rate=48000`],
    filter: 'anull',
  });
  clip(join(dir, '04-空镜.mp4'), 'smptehdbars', '店门口 空镜', null);
  ffmpeg([
    '-f', 'lavfi', '-i', 'gradients=size=1080x1920:seed=7',
    '-vf', caption('二十年老面馆'), '-frames:v', '1', join(dir, '05-封面.png'),
  ]);
  // A I–V–vi–IV progression, two seconds a chord, with a soft beat.
  const chord = (f) => `(sin(2*PI*${f[0]}*t)+sin(2*PI*${f[1]}*t)+sin(2*PI*${f[2]}*t))`;
  const chords = [[261.6, 329.6, 392.0], [392.0, 493.9, 587.3], [220.0, 261.6, 329.6], [349.2, 440.0, 523.3]];
  const pick = chords.map((c, i) => `${chord(c)}*eq(mod(floor(t/2),4),${i})`).join('+');
  ffmpeg([
    '-f', 'lavfi', '-i', `aevalsrc='0.08*(${pick})*(0.7+0.3*exp(-8*mod(t,0.5)))':s=44100:d=${FOOTAGE_SECONDS}`,
    '-ac', '2', '-c:a', 'aac', '-b:a', '128k', join(dir, '06-配乐.m4a'),
  ]);
  rmSync(scratch, { recursive: true, force: true });
  return dir;
}
