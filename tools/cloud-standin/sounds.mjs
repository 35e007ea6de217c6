// The stand-in's sound library: 120 made-up sound effects with short sine-tone previews it renders
// itself, searched by name and tag with the commercial filter and paging of the search route.
const WORDS = [
  ['雨声', 'rain'], ['掌声', 'applause'], ['脚步', 'footsteps'], ['门铃', 'doorbell'], ['风声', 'wind'], ['鸟鸣', 'birds'],
  ['键盘', 'keyboard'], ['转场', 'whoosh'], ['提示音', 'ding'], ['心跳', 'heartbeat'], ['海浪', 'waves'], ['相机快门', 'shutter'],
];
const LICENSES = ['Creative Commons 0', 'Attribution', 'Attribution NonCommercial'];

export function soundLibrary(origin) {
  return Array.from({ length: 120 }, (_, i) => {
    const id = i + 1;
    const [zh, en] = WORDS[i % WORDS.length];
    const license = LICENSES[i % LICENSES.length];
    const duration = 1 + (i % 5) * 0.5;
    return {
      id,
      name: `${zh} ${en} ${Math.floor(i / WORDS.length) + 1}`,
      description: `${zh}（${en}）音效样本 ${id}`,
      url: `${origin}/sounds/${id}.wav`,
      previewUrl: `${origin}/sounds/${id}.wav`,
      downloadUrl: `${origin}/sounds/${id}.wav`,
      duration,
      filesize: Math.round(duration * 44100),
      type: 'wav',
      channels: 1,
      bitrate: 352,
      bitdepth: 16,
      samplerate: 22050,
      username: `standin-${(i % 4) + 1}`,
      tags: [en, zh],
      license,
      created: new Date(Date.UTC(2026, 0, 1 + i)).toISOString(),
      downloads: 10_000 - i * 37,
      rating: 3 + (i % 3),
      ratingCount: 10 + i,
    };
  });
}

const isCommercial = (sound) => !/NonCommercial/i.test(sound.license);

/** The answer to one search: `results`, `next` (a URL when a further page exists, else null) and `count`. */
export function searchSounds(library, params) {
  const query = (params.get('q') ?? '').trim().toLowerCase();
  const commercialOnly = params.get('commercial_only') === 'true';
  const page = Math.max(1, Number.parseInt(params.get('page') ?? '1', 10) || 1);
  const pageSize = Math.min(150, Math.max(1, Number.parseInt(params.get('page_size') ?? '20', 10) || 20));
  let matches = library.filter(
    (sound) => (!commercialOnly || isCommercial(sound)) && (!query || sound.name.toLowerCase().includes(query) || sound.tags.some((t) => t.toLowerCase().includes(query))),
  );
  if (params.get('sort') === 'downloads') matches = [...matches].sort((a, b) => b.downloads - a.downloads);
  const results = matches.slice((page - 1) * pageSize, page * pageSize);
  const hasNext = page * pageSize < matches.length;
  const next = new URLSearchParams(params);
  next.set('page', String(page + 1));
  return { results, next: hasNext ? `/api/sounds/search?${next}` : null, count: matches.length };
}

/** A 16-bit mono WAV of a one-second sine tone whose pitch depends on the sound's id. */
export function toneWav(id) {
  const rate = 22050;
  const samples = rate;
  const data = Buffer.alloc(samples * 2);
  const freq = 220 + (id % 40) * 20;
  for (let i = 0; i < samples; i += 1) {
    const fade = Math.min(1, i / 500, (samples - i) / 500);
    data.writeInt16LE(Math.round(Math.sin((2 * Math.PI * freq * i) / rate) * 0.3 * fade * 32767), i * 2);
  }
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVE', 8);
  header.write('fmt ', 12);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}
