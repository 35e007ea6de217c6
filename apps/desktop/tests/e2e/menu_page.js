// Run by the shell's test hook (ZENTU_TEST_PAGE_SCRIPT) on the start page: where a plain spot of
// the page and the search field are, in window pixels, once the page is drawn.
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
