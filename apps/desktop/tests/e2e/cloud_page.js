// Run by the shell's test hook after a page load: with a cloud origin set, the page reads it from
// its environment and signs in to the stand-in across origins with the account headers after it.
if (window.__zentuCloudDone) return { again: true };
window.__zentuCloudDone = true;
const env = window.__ZENTU_PAGE_ENV__ ?? null;
const origin = env && env.NEXT_PUBLIC_ZENTU_DESKTOP_API_ORIGIN;
const out = { env, origin };
try {
  const login = await fetch(origin + '/api/morvi-account/login', {
    method: 'POST',
    headers: { 'content-type': 'application/json', 'x-zentu-desktop-bridge': '1' },
    body: JSON.stringify({ username: 'standin', password: 'standin-pass' }),
  });
  out.loginStatus = login.status;
  const body = await login.json();
  const session = await fetch(origin + '/api/morvi-account/session', {
    cache: 'no-store',
    headers: { 'x-morvi-zentu-token': body.token, 'x-morvi-member-token': body.memberToken, 'x-morvi-site-id': String(body.siteId) },
  });
  out.session = await session.json();
} catch (error) {
  out.error = String(error);
}
return out;
