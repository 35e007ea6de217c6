// Run by the shell's test hook after a page load, behind picture_probe.js (for its waits and the
// conductor). On the projects page of a later start: the cards in order as they first appear, and
// the stored list; then, once the page has opened its standby project, the same again, and a click
// where the first card first appeared, as a person aiming at it would; the editor's address then
// names the project clicked.
if (window.__projectsE2E) return { again: true };
window.__projectsE2E = true;
if (!location.pathname.startsWith('/projects')) return { again: true, reason: location.pathname };
const cards = () => [...document.querySelectorAll('[data-project-id]')].map((el) => el.getAttribute('data-project-id'));
const stored = async () => (await window.zentuAI.listProjects()).map((p) => `${p.name} ${p.updatedAt}`);
await until(() => cards().length >= 2, 60000, 'the cards');
const firstOrder = cards();
const firstCard = document.querySelector(`[data-project-id="${firstOrder[0]}"] a`);
const aim = centre(firstCard);
const storedAtFirst = await stored();
// The page opens its standby project for agents; calls that need a project wait for it.
const current = await window.zentuAI.getCurrentProject();
await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
const laterOrder = cards();
const storedLater = await stored();
await talk('click', aim);
await until(() => location.pathname.startsWith('/editor'), 30000, 'the editor');
const opened = new URLSearchParams(location.search).get('project_id');
return { firstOrder, laterOrder, storedAtFirst, storedLater, current: current.name, opened };
