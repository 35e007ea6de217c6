// Run by the shell's test hook (ZENTU_TEST_PAGE_SCRIPT) after every page load, with REPORT (the
// test's loopback address for reports) and PROJECT (the name of the project it opens) put before
// it. On the start page it answers where a plain spot of the page and the search field are, in
// window pixels, once the page is drawn; in the same document it then reports, as each comes, what
// the test drives with the mouse and keyboard: the project's card, its clip on the timeline, the
// X position field's scrub handle, and that field's value once the scrub is released and once undone.
const report = (kind, data) =>
  fetch(REPORT, { method: 'POST', mode: 'no-cors', body: JSON.stringify({ kind, ...data }) }).catch(() => {});
const centre = (el) => {
  const box = el.getBoundingClientRect();
  return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
};
const until = async (find, what) => {
  const deadline = Date.now() + 60000;
  for (;;) {
    const found = find();
    if (found) return found;
    if (Date.now() > deadline) throw new Error('never saw ' + what + ' on ' + location.href);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
};

const FIELD = '[data-param="transform.positionX"]';

async function followScrub() {
  if (window.__zentuScrubWatch) return;
  window.__zentuScrubWatch = true;
  // The first-run guide would cover the editor; it is not what this test looks at.
  localStorage.setItem('hasSeenOnboarding', 'true');
  if (!location.pathname.startsWith('/editor')) {
    const card = await until(() => [...document.querySelectorAll('a[href*="project_id"]')].find((a) => a.textContent.includes(PROJECT)), 'the project card');
    report('card', centre(card));
  }
  const clip = await until(() => document.querySelector('[data-timeline-element]'), 'the clip on the timeline');
  report('clip', centre(clip));
  const handle = await until(() => document.querySelector(`${FIELD} [aria-label="拖动调整数值"]`), 'the X position handle');
  const box = handle.parentElement.getBoundingClientRect();
  const value = () => document.querySelector(`${FIELD} input`)?.value;
  const start = value();
  report('handle', { ...centre(handle), value: start, field: { x: Math.floor(box.left), y: Math.floor(box.top), width: Math.ceil(box.width), height: Math.ceil(box.height) } });
  // The value the release left: read once the release has been handled.
  await new Promise((resolve) => document.addEventListener('pointerup', resolve, { once: true, capture: true }));
  await new Promise((resolve) => setTimeout(resolve, 0));
  report('scrubbed', { value: await until(() => value() !== start && value(), 'a scrubbed value') });
  // The scrub's release made one undo step: one undo brings the start value back.
  report('undone', { value: await until(() => value() === start && value(), 'the value undone') });
}

followScrub().catch((error) => report('error', { message: String(error.message || error) }));
if (location.pathname.startsWith('/editor')) return { url: location.href, editor: true };

const deadline = Date.now() + 30000;
let search = null;
while (Date.now() < deadline) {
  search = [...document.querySelectorAll('input[type=search]')].find((el) => el.getBoundingClientRect().width > 0);
  if (search && !document.querySelector('[aria-busy="true"]')) break;
  await new Promise((resolve) => setTimeout(resolve, 200));
}
if (!search) return { error: 'no search field on ' + location.href };
const box = search.getBoundingClientRect();
const plain = { x: Math.round(window.innerWidth / 2), y: Math.round(window.innerHeight - 30) };
const under = document.elementFromPoint(plain.x, plain.y);
return {
  url: location.href,
  plain,
  plainIs: under ? under.tagName + (under.closest('[data-project-id], input, textarea, [contenteditable]') ? ' (in a control)' : '') : null,
  search: { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) },
};
