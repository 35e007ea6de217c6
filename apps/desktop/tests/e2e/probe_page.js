// Run by the shell's test hook (ZENTU_TEST_PAGE_SCRIPT) after every page load, as the body of an
// async function: answers the test's questions about the page over a loopback channel (see
// PageProbe in e2e_support.py) for as long as the page lives. The test writes the channel's port
// in front of this text as `const probePort = …;`. Questions are expressions the test evaluates to
// read the page (where a control is drawn, what is shown); the test acts with the mouse and keys.
// Errors the page's scripts leave unhandled are kept in window.__zentuPageErrors.
const errors = (window.__zentuPageErrors = window.__zentuPageErrors || []);
if (!window.__zentuProbeErrorsHooked) {
  window.__zentuProbeErrorsHooked = true;
  window.addEventListener('error', (e) => errors.push(String(e.message || e.error)));
  window.addEventListener('unhandledrejection', (e) => errors.push(String(e.reason && e.reason.message ? e.reason.message : e.reason)));
}
const base = 'http://127.0.0.1:' + probePort;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
for (;;) {
  let question = null;
  try {
    const reply = await fetch(base + '/ask');
    if (reply.status === 200) question = await reply.json();
  } catch {
    await sleep(200);
    continue;
  }
  if (!question) continue;
  let answer;
  try {
    answer = { value: await (0, eval)(question.expr) };
  } catch (error) {
    answer = { error: String(error && error.stack ? error.stack : error) };
  }
  if (answer.value === undefined) answer.value = null;
  try {
    await fetch(base + '/answer', { method: 'POST', body: JSON.stringify({ id: question.id, ...answer }) });
  } catch {
    // The test went away; the next question finds it again.
  }
}
