// Run by the shell's test hook (ZENTU_TEST_PAGE_SCRIPT) as the body of an async function after a
// page load: the page picks a folder through the shell's dialog (scripted by media_e2e.py),
// authorizes it, lists it and reads a small file, as the editor's local-media bridge does.
const shell = window.__ZENTU_SHELL__;
const settle = (promise) => promise.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }));
const out = { url: location.href };
if (window.__zentuMediaDone) return { url: location.href, again: true };
window.__zentuMediaDone = true;
out.picked = await settle(shell.dialog.open({ directory: true, title: window.__zentuMediaDialogTitle, defaultPath: window.__zentuMediaFolder }));
const folder = out.picked.ok ? out.picked.value : window.__zentuMediaFolder;
out.authorized = await settle(shell.core.invoke('authorize_media_folder', { path: folder }));
out.roots = await settle(shell.core.invoke('get_authorized_media_roots', {}));
out.listing = await settle(shell.core.invoke('list_media_folder', { path: folder }));
const first = out.listing.ok && out.listing.value.entries.length ? out.listing.value.entries[0].path : folder;
out.read = await settle(shell.core.invoke('read_media_file_base64', { path: first }));
out.outside = await settle(shell.core.invoke('read_media_file_base64', { path: window.__zentuMediaOutside }));
out.revoked = await settle(shell.core.invoke('revoke_media_roots', {}));
out.afterRevoke = await settle(shell.core.invoke('list_media_folder', { path: folder }));
return out;
