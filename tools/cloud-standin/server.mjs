#!/usr/bin/env node
// A loopback stand-in for the maker's cloud service: deterministic answers to the routes the editor
// page calls, per-route failure switches, a browser sign-in the tests can complete, and the files
// it was given served back. A test tool only; the app never starts it.
import { createServer } from 'node:http';
import { randomBytes } from 'node:crypto';
import { fileURLToPath } from 'node:url';
import { soundLibrary, searchSounds, toneWav } from './sounds.mjs';

const DEFAULT_ALLOWED = ['zentu://localhost'];
const ACCOUNT_HEADERS = ['x-morvi-zentu-token', 'x-morvi-member-token', 'x-morvi-site-id'];
const MAX_BODY = 256 * 1024 * 1024;

function json(res, status, body, extra = {}) {
  const text = JSON.stringify(body);
  res.writeHead(status, { 'content-type': 'application/json; charset=utf-8', 'content-length': Buffer.byteLength(text), ...extra });
  res.end(text);
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY) {
        reject(new Error('body too large'));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

function readJson(buffer) {
  try {
    return buffer.length ? JSON.parse(buffer.toString('utf8')) : {};
  } catch {
    return undefined;
  }
}

/** The parts of a multipart/form-data body: name, file name, content type and bytes. */
export function parseMultipart(buffer, contentType) {
  const match = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(contentType ?? '');
  if (!match) return [];
  const boundary = Buffer.from(`--${match[1] ?? match[2]}`);
  const parts = [];
  let start = buffer.indexOf(boundary);
  while (start >= 0) {
    const next = buffer.indexOf(boundary, start + boundary.length);
    if (next < 0) break;
    const part = buffer.subarray(start + boundary.length + 2, next - 2);
    const split = part.indexOf('\r\n\r\n');
    if (split > 0) {
      const head = part.subarray(0, split).toString('utf8');
      const name = /name="([^"]*)"/i.exec(head)?.[1];
      const fileName = /filename="([^"]*)"/i.exec(head)?.[1];
      const type = /content-type:\s*([^\r\n]+)/i.exec(head)?.[1];
      parts.push({ name, fileName, type, data: part.subarray(split + 4) });
    }
    start = next;
  }
  return parts;
}

export async function startCloudStandin({
  port = Number(process.env.STANDIN_PORT ?? 0),
  allowedOrigins = (process.env.STANDIN_ALLOWED_ORIGINS ?? DEFAULT_ALLOWED.join(',')).split(',').map((o) => o.trim()).filter(Boolean),
  username = process.env.STANDIN_USERNAME ?? 'standin',
  password = process.env.STANDIN_PASSWORD ?? 'standin-pass',
} = {}) {
  const user = { uid: 4242, username, real_name: '测试账号', site_id: 100002 };
  let state;
  const reset = () => {
    state = { tokens: new Map(), auths: new Map(), files: new Map(), feedback: [], switches: new Map(), browserUser: null, requests: [] };
  };
  reset();
  let origin = '';

  const switchFor = (path) => state.switches.get(path) ?? state.switches.get('*') ?? { mode: 'ok' };
  const storeFile = (name, type, data) => {
    const id = state.files.size + 1;
    const path = `files/${id}/${encodeURIComponent(name || `file-${id}`)}`;
    state.files.set(`/${path}`, { type: type || 'application/octet-stream', data });
    return { id, path };
  };
  const sessionUser = (req) => {
    const token = req.headers['x-morvi-zentu-token'];
    if (typeof token === 'string' && state.tokens.has(token)) return state.tokens.get(token);
    return state.browserUser;
  };
  const newCredentials = () => {
    const token = randomBytes(12).toString('hex');
    state.tokens.set(token, user);
    return { token, memberToken: `m-${token}`, siteId: user.site_id };
  };

  // Each cloud route: (req, body, url) → [status, reply body]; replies of the wrong shape come from the switch.
  const routes = {
    'GET /api/morvi-account/session': (req) => {
      const who = sessionUser(req);
      return [200, { authenticated: Boolean(who), user: who ?? null }];
    },
    'POST /api/morvi-account/login': (_req, body) => {
      const input = readJson(body);
      if (!input || input.username !== username || input.password !== password) return [401, { error: '账号或密码错误' }];
      return [200, { user, ...newCredentials() }];
    },
    'POST /api/morvi-account/logout': (req) => {
      const token = req.headers['x-morvi-zentu-token'];
      if (typeof token === 'string') state.tokens.delete(token);
      state.browserUser = null;
      return [200, { ok: true }];
    },
    'POST /api/morvi-account/browser-auth/start': () => {
      const authState = randomBytes(8).toString('hex');
      state.auths.set(authState, { status: 'pending' });
      return [200, { state: authState, authUrl: `${origin}/__standin/authorize?state=${authState}`, expiresAt: Date.now() + 120_000 }];
    },
    'GET /api/morvi-account/browser-auth/poll': (_req, _body, url) => {
      const auth = state.auths.get(url.searchParams.get('state') ?? '');
      if (!auth) return [200, { status: 'failed', error: '授权已失效' }];
      return [200, auth];
    },
    'POST /api/morvi-upload/media': (req, body) => {
      if (!sessionUser(req)) return [401, { error: '请先登录墨维账号' }];
      const file = parseMultipart(body, req.headers['content-type']).find((p) => p.name === 'file' && p.fileName !== undefined);
      if (!file) return [400, { error: '缺少文件' }];
      const stored = storeFile(file.fileName, file.type, file.data);
      return [200, { data: { url: `${origin}/${stored.path}`, path: stored.path, att_id: stored.id, name: file.fileName } }];
    },
    'POST /api/ai-editing/public-frames': (_req, body) => {
      const input = readJson(body);
      const match = typeof input?.dataUrl === 'string' ? /^data:(image\/[a-z+.-]+);base64,(.*)$/i.exec(input.dataUrl) : null;
      if (!match) return [400, { error: 'dataUrl 不是图片' }];
      const stored = storeFile(`frame-${state.files.size + 1}.${match[1].split('/')[1]}`, match[1], Buffer.from(match[2], 'base64'));
      return [200, { url: `${origin}/${stored.path}` }];
    },
    'POST /api/ai-editing/vision-advice': (_req, body) => {
      const input = readJson(body) ?? {};
      const name = typeof input.assetName === 'string' ? input.assetName : '素材';
      return [200, { advice: [`${name}：开头 3 秒先给结果画面。`, `${name}：去掉停顿超过 1 秒的空白。`], source: 'standin', provider: 'standin-vision' }];
    },
    'POST /api/ai-editing/quorlen/readiness': (_req, body) => {
      const input = readJson(body) ?? {};
      // Without a folder the service works on its own server-side material folder.
      const folder = typeof input.folder === 'string' && input.folder !== '' ? input.folder : '/srv/quorlen/media';
      const summary = { nextAction: 'render_preview', hotPathReady: true, assetIndexReady: true, proxyReady: true, proxyHitRatio: 1, assetCacheHits: 3, proxyHits: 3, proxyClipCount: 3, reason: 'standin' };
      if (input.action !== 'auto' && input.action !== 'advance') return [200, { ok: true, source: 'standin', summary }];
      const output = `${folder}/.quorlen/runs/standin/preview.mp4`;
      const steps = [{ action: 'render-preview', nextAction: 'render_preview', result: 'ok' }];
      return [200, { ok: true, source: 'standin', summary, advanced: { action: 'render-preview', steps, result: { output, renderMs: 420, validation: { qualityGate: { status: 'reviewable' } } } } }];
    },
    // The plan and review services answer without their members, so the page's local plan and review run.
    'POST /api/ai-editing/director-plan': () => [200, { source: 'standin' }],
    'POST /api/ai-editing/cut-review': () => [200, { source: 'standin' }],
    'GET /api/sounds/search': (_req, _body, url) => [200, searchSounds(soundLibrary(origin), url.searchParams)],
    'POST /api/feedback': (_req, body) => {
      const input = readJson(body);
      if (!input || typeof input.message !== 'string' || input.message.trim() === '') return [400, { error: '反馈内容不能为空' }];
      const entry = { id: `fb-${state.feedback.length + 1}`, message: input.message, createdAt: new Date().toISOString() };
      state.feedback.unshift(entry);
      return [200, { entry }];
    },
  };

  async function handleApi(req, res, url) {
    const body = await readBody(req);
    const key = `${req.method} ${url.pathname}`;
    state.requests.push({
      method: req.method,
      path: url.pathname,
      query: url.search,
      headers: Object.fromEntries(ACCOUNT_HEADERS.filter((h) => h in req.headers).map((h) => [h, req.headers[h]])),
    });
    const jobSummaries = /^POST \/api\/ai-editing\/jobs\/([^/]+)\/summaries$/.exec(key);
    const skill = /^GET \/api\/skills\/download\/(.+)$/.exec(key);
    const handler = routes[key];
    if (!handler && !jobSummaries && !skill) return json(res, 404, { error: `stand-in has no route ${key}` });
    const sw = switchFor(url.pathname);
    if (sw.mode === 'slow') await new Promise((resolve) => setTimeout(resolve, sw.delayMs ?? 30_000));
    if (sw.mode === 'fail') return json(res, 500, { error: '云端服务暂时不可用' });
    if (sw.mode === 'bad-schema') return json(res, 200, { unexpected: true, status: 42, user: 'nobody' });
    if (skill) {
      const name = decodeURIComponent(skill[1]);
      const text = `# ${name}\n\nSkill file served by the cloud stand-in.\n`;
      res.writeHead(200, { 'content-type': 'text/markdown; charset=utf-8', 'content-disposition': `attachment; filename="${encodeURIComponent(name)}"` });
      return res.end(text);
    }
    if (jobSummaries) {
      const input = readJson(body);
      if (!Array.isArray(input?.assetSummaries)) return json(res, 400, { error: '缺少 assetSummaries' });
      return json(res, 200, { ok: true, jobId: decodeURIComponent(jobSummaries[1]), received: input.assetSummaries.length });
    }
    const [status, reply] = handler(req, body, url);
    return json(res, status, reply);
  }

  function handleHooks(req, res, url) {
    if (url.pathname === '/__standin/authorize') {
      const authState = url.searchParams.get('state') ?? '';
      if (!state.auths.has(authState)) {
        res.writeHead(404, { 'content-type': 'text/plain; charset=utf-8' });
        return res.end('unknown state');
      }
      completeAuth(authState);
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      return res.end('<!doctype html><meta charset="utf-8"><title>授权完成</title><p>授权完成，可以回到墨维AI剪辑。</p>');
    }
    if (url.pathname === '/__standin/log') return json(res, 200, state.requests);
    if (req.method === 'POST' && url.pathname === '/__standin/reset') {
      reset();
      return json(res, 200, { ok: true });
    }
    if (req.method === 'POST' && url.pathname === '/__standin/switch') {
      return readBody(req).then((body) => {
        const input = readJson(body);
        if (!input || typeof input.route !== 'string' || !['ok', 'fail', 'bad-schema', 'slow'].includes(input.mode)) {
          return json(res, 400, { error: 'route and mode (ok, fail, bad-schema, slow) are required' });
        }
        setSwitch(input.route, input.mode, input.delayMs);
        return json(res, 200, { ok: true });
      });
    }
    return json(res, 404, { error: 'unknown hook' });
  }

  function setSwitch(route, mode, delayMs) {
    if (mode === 'ok') state.switches.delete(route);
    else state.switches.set(route, { mode, delayMs });
  }

  function completeAuth(authState) {
    const credentials = newCredentials();
    state.browserUser = user;
    state.auths.set(authState, { status: 'completed', user, ...credentials });
  }

  const server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    const requestOrigin = req.headers.origin;
    if (requestOrigin && allowedOrigins.includes(requestOrigin)) {
      res.setHeader('access-control-allow-origin', requestOrigin);
      res.setHeader('vary', 'Origin');
      res.setHeader('access-control-allow-headers', ['content-type', ...ACCOUNT_HEADERS, 'x-zentu-desktop-bridge', 'x-zentu-ai-agent-token', 'x-zentu-quorlen-token'].join(', '));
      res.setHeader('access-control-allow-methods', 'GET, POST, OPTIONS');
    }
    if (req.method === 'OPTIONS') {
      res.writeHead(204);
      return res.end();
    }
    const served = state.files.get(url.pathname);
    if (req.method === 'GET' && served) {
      res.writeHead(200, { 'content-type': served.type, 'content-length': served.data.length });
      return res.end(served.data);
    }
    const tone = /^\/sounds\/(\d+)\.wav$/.exec(url.pathname);
    if (req.method === 'GET' && tone) {
      const wav = toneWav(Number(tone[1]));
      res.writeHead(200, { 'content-type': 'audio/wav', 'content-length': wav.length });
      return res.end(wav);
    }
    const work = url.pathname.startsWith('/__standin/') ? handleHooks(req, res, url) : handleApi(req, res, url);
    Promise.resolve(work).catch((error) => {
      if (!res.headersSent) json(res, 500, { error: String(error?.message ?? error) });
      else res.destroy();
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  const bound = server.address().port;
  origin = `http://127.0.0.1:${bound}`;
  return {
    origin,
    port: bound,
    setSwitch,
    completeAuth,
    get requests() {
      return state.requests;
    },
    get feedback() {
      return state.feedback;
    },
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections?.();
        server.close(() => resolve());
      }),
  };
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const flag = process.argv.indexOf('--port');
  const port = flag > 0 ? Number(process.argv[flag + 1]) : undefined;
  const standin = await startCloudStandin(port === undefined ? {} : { port });
  process.stdout.write(`cloud stand-in listening on ${standin.origin}\n`);
}
