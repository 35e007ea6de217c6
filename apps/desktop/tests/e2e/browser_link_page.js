// Run by the shell's test hook (ZENTU_TEST_PAGE_SCRIPT) on the start page. Tries, with no user's
// gesture, every way a page script has to reach another site (window.open, a scripted click on a
// link that opens a new window and on one that opens in place), now and again when the next agent
// call is announced, then puts a plain link to another site on the page for the test to click with
// the mouse, and answers where it is.
// Another site (the browser is a stand-in: nothing is fetched).
const blank = 'https://example.invalid/';
// Past the time a gesture of the hook's own start could still be handed on to a timer.
await new Promise((resolve) => setTimeout(resolve, 1500));
const tries = [];
const tryAll = (prefix) => {
  tries.push(window.open(blank + prefix + 'window-open') === null ? 'window.open: null' : 'window.open: a window');
  for (const [name, target] of [['scripted-new-window', '_blank'], ['scripted-link', '']]) {
    const a = document.createElement('a');
    a.href = blank + prefix + name;
    if (target) a.target = target;
    document.body.appendChild(a);
    a.click();
    a.remove();
    tries.push(prefix + name);
  }
};
tryAll('e2e-');
// The same from a handler of an event the shell dispatches (an agent's call announces itself so):
// the shell's script runs the handler, not the person.
window.addEventListener('zentu-mcp-call', () => tryAll('e2e-event-'), { once: true });
const link = document.createElement('a');
link.href = blank + 'e2e-clicked';
link.target = '_blank';
link.textContent = 'open in the browser';
link.style.cssText = 'position:fixed;left:40px;top:40px;z-index:2147483647;padding:24px;background:#fff;color:#000;font-size:24px';
document.body.appendChild(link);
const box = link.getBoundingClientRect();
const centre = { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
return { url: location.href, tries, link: centre, onTop: document.elementFromPoint(centre.x, centre.y) === link };
