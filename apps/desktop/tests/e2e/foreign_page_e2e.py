#!/usr/bin/env python3
"""End-to-end test in the real window under Xvfb: a page served on another loopback port reaches
none of the page commands. The app's own page authorizes a media folder (so a read would succeed
for an admitted caller), frames the foreign page, then tries to navigate the window to it; the
foreign page, wherever it runs, tries to read the media file, to take pending bridge calls and to
ask for the desktop information, and reports what it got to its own server.

usage: foreign_page_e2e.py <zentu-desktop>   (inside xvfb-run with a session bus)
"""
import json
import os
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import App, app_env, free_port  # noqa: E402

# Runs in the foreign page: every way it has to the shell, each outcome reported home.
FOREIGN_PAGE = """<!doctype html><meta charset="utf-8"><title>foreign</title><script>
(async () => {
  const settle = (p) => Promise.resolve().then(() => p).then((v) => ({ ok: true, value: v }), (e) => ({ ok: false, error: String(e) }));
  const out = { where: location.href, top: window === window.top };
  const shell = window.__ZENTU_SHELL__;
  out.hasShell = !!shell;
  if (shell) {
    out.read = await settle(shell.core.invoke('read_media_file_base64', { path: MEDIA }));
    out.take = await settle(shell.core.invoke('bridge_take_pending_calls', { client: 'desktop_injected' }));
    out.info = await settle(shell.core.invoke('desktop_info', {}));
  }
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zentuShell;
  out.hasHandler = !!handler;
  if (handler) {
    const message = (cmd, args) => JSON.stringify({ token: '', cmd, args });
    out.rawRead = await settle(handler.postMessage(message('read_media_file_base64', { path: MEDIA })));
    out.rawInfo = await settle(handler.postMessage(message('desktop_info', {})));
  }
  await fetch('/report', { method: 'POST', body: JSON.stringify(out) });
})();
</script>"""

# Runs in the app's page after each load (the shell's test hook).
HOOK = """
const shell = window.__ZENTU_SHELL__;
if (!location.href.startsWith('zentu:')) return { url: location.href, foreign: true };
if (window.__zentuForeignDone) return { url: location.href, again: true };
window.__zentuForeignDone = true;
const settle = (p) => p.then((v) => ({ ok: true, value: v }), (e) => ({ ok: false, error: String(e) }));
const out = { url: location.href };
out.authorized = await settle(shell.core.invoke('authorize_media_folder', { path: FOLDER }));
out.ownRead = await settle(shell.core.invoke('read_media_file_base64', { path: MEDIA }));
const frame = document.createElement('iframe');
frame.src = FOREIGN + '/frame.html';
document.body.appendChild(frame);
await new Promise((r) => setTimeout(r, 3000));
location.href = FOREIGN + '/top.html';
await new Promise((r) => setTimeout(r, 3000));
out.stayed = location.href;
return out;
"""


class Foreign(BaseHTTPRequestHandler):
    requests, reports = [], []

    def do_GET(self):
        Foreign.requests.append(self.path)
        body = FOREIGN_PAGE.replace("MEDIA", json.dumps(self.server.media)).encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        Foreign.reports.append(json.loads(self.rfile.read(length) or b"null"))
        self.send_response(204)
        self.end_headers()

    def log_message(self, *args):
        pass


def main():
    binary = sys.argv[1]
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    with tempfile.TemporaryDirectory(prefix="zentu-foreign-e2e-", ignore_cleanup_errors=True) as work:
        folder = os.path.join(work, "素材")
        os.makedirs(folder)
        media = os.path.join(folder, "clip.mp4")
        with open(media, "wb") as f:
            f.write(b"\x00\x01private clip")
        server = ThreadingHTTPServer(("127.0.0.1", 0), Foreign)
        server.media = os.path.realpath(media)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        foreign = f"http://127.0.0.1:{server.server_address[1]}"

        hook = os.path.join(work, "foreign_hook.js")
        with open(hook, "w", encoding="utf-8") as f:
            f.write(f"const FOLDER = {json.dumps(folder)}, MEDIA = {json.dumps(os.path.realpath(media))}, "
                    f"FOREIGN = {json.dumps(foreign)};\n" + HOOK)
        app = App(binary, app_env(work, free_port(), free_port(), ZENTU_TEST_PAGE_SCRIPT=hook), echo_width=300)
        try:
            line = app.wait_line(lambda l: l.startswith("zentu-test-hook: ")
                                 and "stayed" in json.loads(l[len("zentu-test-hook: "):]), "from the app's page")
            result = json.loads(line[len("zentu-test-hook: "):])
            time.sleep(2)  # a foreign page that did load has time to report
            hook_lines = [json.loads(l[len("zentu-test-hook: "):]) for l in app.lines if l.startswith("zentu-test-hook: ")]
        finally:
            app.stop()
            server.shutdown()

        # The app's page itself is admitted: the read works there, so a refusal below is the guard's.
        assert result["authorized"]["ok"] and result["ownRead"]["ok"], result
        assert result["stayed"].startswith("zentu://"), ("the window left the app's pages", result)
        assert not any(h.get("foreign") for h in hook_lines), ("a foreign page loaded in the window", hook_lines)
        for report in Foreign.reports:
            for key in ("read", "take", "info", "rawRead", "rawInfo"):
                assert not report.get(key, {"ok": False})["ok"], (key, report)
        print(f"foreign page e2e: ok (foreign requests {Foreign.requests}, reports {len(Foreign.reports)})")


if __name__ == "__main__":
    main()
