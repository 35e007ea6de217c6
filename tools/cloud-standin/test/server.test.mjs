// The stand-in speaks the cloud contract: account, browser sign-in, upload, sounds, switches, CORS.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startCloudStandin } from '../server.mjs';

let standin;
before(async () => {
  standin = await startCloudStandin({ port: 0, allowedOrigins: ['zentu://localhost'] });
});
after(() => standin.close());

const call = (path, init) => fetch(`${standin.origin}${path}`, init);

test('password sign-in gives credentials the session and upload accept', async () => {
  const bad = await call('/api/morvi-account/login', { method: 'POST', body: JSON.stringify({ username: 'standin', password: 'x' }) });
  assert.equal(bad.status, 401);
  assert.equal((await bad.json()).error, '账号或密码错误');
  const login = await (await call('/api/morvi-account/login', { method: 'POST', body: JSON.stringify({ username: 'standin', password: 'standin-pass' }) })).json();
  assert.equal(login.user.username, 'standin');
  const headers = { 'x-morvi-zentu-token': login.token, 'x-morvi-member-token': login.memberToken, 'x-morvi-site-id': '100002' };
  const session = await (await call('/api/morvi-account/session', { headers })).json();
  assert.deepEqual([session.authenticated, session.user.uid], [true, 4242]);
  const form = new FormData();
  form.append('file', new Blob([Buffer.from('PNGDATA')], { type: 'image/png' }), '图.png');
  form.append('project_id', 'p1');
  const upload = await (await call('/api/morvi-upload/media', { method: 'POST', headers, body: form })).json();
  assert.equal(upload.data.name, '图.png');
  assert.equal(await (await fetch(upload.data.url)).text(), 'PNGDATA');
  await call('/api/morvi-account/logout', { method: 'POST', headers });
  assert.equal((await (await call('/api/morvi-account/session', { headers })).json()).authenticated, false);
});

test('a browser sign-in is pending until its page is opened', async () => {
  const start = await (await call('/api/morvi-account/browser-auth/start', { method: 'POST' })).json();
  const poll = () => call(`/api/morvi-account/browser-auth/poll?state=${start.state}`).then((r) => r.json());
  assert.equal((await poll()).status, 'pending');
  assert.equal((await fetch(start.authUrl)).status, 200);
  const done = await poll();
  assert.equal(done.status, 'completed');
  assert.ok(done.token && done.user.username);
  await call('/api/morvi-account/logout', { method: 'POST' });
});

test('sound search pages, filters and serves previews', async () => {
  const first = await (await call('/api/sounds/search?type=effects&page=1&commercial_only=true&page_size=50&sort=downloads')).json();
  assert.equal(first.results.length, 50);
  assert.ok(first.next);
  assert.ok(first.results.every((s) => !/NonCommercial/.test(s.license)));
  assert.equal(first.count, 80);
  const rain = await (await call('/api/sounds/search?q=rain&type=effects&page=1&commercial_only=false')).json();
  assert.equal(rain.count, 10);
  const wav = Buffer.from(await (await fetch(rain.results[0].previewUrl)).arrayBuffer());
  assert.equal(wav.subarray(0, 4).toString(), 'RIFF');
});

test('switches make a route fail, answer the wrong shape or answer late', async () => {
  standin.setSwitch('/api/morvi-account/session', 'fail');
  assert.equal((await call('/api/morvi-account/session')).status, 500);
  standin.setSwitch('/api/morvi-account/session', 'bad-schema');
  assert.equal((await (await call('/api/morvi-account/session')).json()).unexpected, true);
  standin.setSwitch('/api/morvi-account/session', 'slow', 300);
  const started = Date.now();
  await call('/api/morvi-account/session');
  assert.ok(Date.now() - started >= 290);
  standin.setSwitch('/api/morvi-account/session', 'ok');
  assert.equal((await call('/api/morvi-account/session')).status, 200);
});

test('CORS answers only the admitted page origin', async () => {
  const admitted = await call('/api/morvi-account/session', { method: 'OPTIONS', headers: { origin: 'zentu://localhost' } });
  assert.equal(admitted.headers.get('access-control-allow-origin'), 'zentu://localhost');
  assert.match(admitted.headers.get('access-control-allow-headers'), /x-morvi-zentu-token/);
  const other = await call('/api/morvi-account/session', { headers: { origin: 'https://evil.example' } });
  assert.equal(other.headers.get('access-control-allow-origin'), null);
});
