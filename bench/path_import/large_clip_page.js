// Run by the shell's test hook after each page load (see bench_large_clip.py): once the current
// project holds a clip, opens that project from the projects page as a person would (its card's
// link), then waits until the editor shows a clip's thumbnail (a JPEG data address on an image)
// and answers what it shows, or that none came within the wait.
if (window.__zentuLargeClipWatch) return { again: true };
window.__zentuLargeClipWatch = true;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const deadline = performance.now() + 30 * 60 * 1000;
let name = null;
while (!name && performance.now() < deadline) {
  try {
    const snapshot = window.zentuAI ? await window.zentuAI.getProjectSnapshot() : null;
    if (snapshot && snapshot.media && snapshot.media.length > 0) name = snapshot.project.name;
  } catch {
    // no project yet
  }
  if (!name) await sleep(250);
}
while (location.pathname.startsWith('/projects') && performance.now() < deadline) {
  const link = [...document.querySelectorAll('a')].find((a) => a.textContent.includes(name));
  if (link) link.click();
  await sleep(500);
}
while (performance.now() < deadline) {
  const images = [...document.querySelectorAll('img')].filter((img) => img.src.startsWith('data:image/jpeg') && img.naturalWidth > 0);
  if (images.length > 0) {
    return { thumbnails: images.length, width: images[0].naturalWidth, height: images[0].naturalHeight, page: location.pathname };
  }
  await sleep(250);
}
return { thumbnails: 0, page: location.pathname };
