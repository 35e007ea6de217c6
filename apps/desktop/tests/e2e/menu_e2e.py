#!/usr/bin/env python3
"""The mouse in the real window under Xvfb. The web view's own context menu: a right-click on a
plain spot of the page opens no menu (the web view's Back, Forward, Stop and Reload would leave the
editor), while a right-click in a text field still opens the web view's text menu (cut, copy, paste).
A number field's scrub: pressing its handle, dragging and releasing changes the value by the drag,
the window's picture shows the new value (a pointer lock the web view cannot show froze it for
good), and one undo brings the old value back on screen.

usage: menu_e2e.py <zentu-desktop> <menu_page.js>   (inside xvfb-run with a session bus)
"""
import http.server
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import TIMEOUT, App, app_env, free_port, http as api, wait_status  # noqa: E402

TITLE = "墨维AI剪辑"
PROJECT = "拖动调整"


def x(*args):
    return subprocess.run(list(args), capture_output=True, text=True, check=True).stdout


def viewable_windows():
    """The root window's viewable children (a popup menu is one of them while it shows)."""
    ids = set()
    for line in x("xwininfo", "-root", "-children").splitlines():
        line = line.strip()
        if line.startswith("0x"):
            ids.add(line.split()[0])
    return {w for w in ids if "IsViewable" in subprocess.run(["xwininfo", "-id", w], capture_output=True, text=True).stdout}


def right_click_opens_window(wx, wy, point):
    before = viewable_windows()
    x("xdotool", "mousemove", "--sync", str(wx + point["x"]), str(wy + point["y"]))
    x("xdotool", "click", "3")
    time.sleep(1.5)
    opened = viewable_windows() - before
    x("xdotool", "key", "Escape")
    time.sleep(0.5)
    return opened


class Reports:
    """What the page script posts to the test, by kind, as it comes."""

    def __init__(self):
        self.seen = {}
        self.cond = threading.Condition()
        reports = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                body = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
                self.send_response(204)
                self.end_headers()
                with reports.cond:
                    reports.seen[body["kind"]] = body
                    reports.cond.notify_all()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"

    def wait(self, kind):
        deadline = time.monotonic() + TIMEOUT
        with self.cond:
            while kind not in self.seen:
                assert "error" not in self.seen, self.seen["error"]
                left = deadline - time.monotonic()
                assert left > 0, f"the page never reported {kind}: {self.seen}"
                self.cond.wait(min(left, 0.5))
            return self.seen[kind]


def region(wx, wy, box):
    """The window's picture of `box` (window pixels) as raw RGB bytes."""
    geometry = f"{box['width']}x{box['height']}+{wx + box['x']}+{wy + box['y']}"
    return subprocess.run(["import", "-window", "root", "-crop", geometry, "+repage", "rgb:-"],
                          capture_output=True, check=True).stdout


def settled_picture(wx, wy, box):
    """The picture of `box` once drawn: not of one colour, and the same in two shots in a row."""
    deadline = time.monotonic() + TIMEOUT
    last = None
    while True:
        shown = region(wx, wy, box)
        if shown == last and len(set(shown[i:i + 3] for i in range(0, len(shown), 3))) > 1:
            return shown
        assert time.monotonic() < deadline, "the field was never drawn"
        last = shown
        time.sleep(0.2)


def wait_picture(wx, wy, box, predicate, what):
    deadline = time.monotonic() + TIMEOUT
    while True:
        shown = region(wx, wy, box)
        if predicate(shown):
            return shown
        assert time.monotonic() < deadline, f"the window's picture never showed {what}"
        time.sleep(0.2)


def make_clip(folder):
    os.makedirs(folder)
    clip = os.path.join(folder, "clip.mp4")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=3",
                    "-c:v", "libx264", "-pix_fmt", "yuv420p", clip], check=True)
    return clip


def open_project_with_clip(port, clip):
    wait_status(port, lambda s: isinstance(s["frontend_status"], dict)
                and s["frontend_status"].get("bridgeStatus") == "ready", "the page bridge ready")
    for route, body in [("/api/local-media/authorize", {"path": os.path.dirname(clip)}),
                        ("/api/projects/create", {"name": PROJECT})]:
        code, answer = api(port, "POST", route, body)
        assert code == 200, (route, code, answer)
    code, imported = api(port, "POST", "/api/media/import", {"media": [{"id": "clip", "name": "clip.mp4", "tauriPath": clip}]})
    assert code == 200 and imported["idMap"].get("clip"), imported
    code, applied = api(port, "POST", "/api/timeline/apply",
                        {"timeline": {"main": [{"mediaId": imported["idMap"]["clip"], "duration": 3}]}})
    assert code == 200 and applied["insertedMainCount"] == 1, applied


def scrub_keeps_the_picture_live(wx, wy, reports, port, clip):
    """Opens the project by its card, selects its clip and scrubs the X position field's handle
    100 px to the right, all with the mouse; then undoes with the keyboard."""
    open_project_with_clip(port, clip)
    card = reports.wait("card")
    x("xdotool", "mousemove", "--sync", str(wx + card["x"]), str(wy + card["y"]), "click", "1")
    clip_box = reports.wait("clip")
    x("xdotool", "mousemove", "--sync", str(wx + clip_box["x"]), str(wy + clip_box["y"]), "click", "1")
    handle = reports.wait("handle")
    assert handle["value"] == "0", handle
    field = handle["field"]
    before = settled_picture(wx, wy, field)

    x("xdotool", "mousemove", "--sync", str(wx + handle["x"]), str(wy + handle["y"]), "mousedown", "1")
    for _ in range(10):
        # Relative moves without --sync: a locked pointer is put back where it was pressed.
        x("xdotool", "mousemove_relative", "--", "10", "0")
        time.sleep(0.05)
    x("xdotool", "mouseup", "1")
    scrubbed = float(reports.wait("scrubbed")["value"])
    # Half a unit per pixel (a slow field) of the 100 px, less the first movement, which is left out.
    assert 20 <= scrubbed <= 50, scrubbed
    wait_picture(wx, wy, field, lambda shown: shown != before, f"the scrubbed value {scrubbed}")

    x("xdotool", "key", "ctrl+z")
    assert reports.wait("undone")["value"] == "0"
    wait_picture(wx, wy, field, lambda shown: shown == before, "the value undone")
    print(f"scrub: {scrubbed} shown after the release, 0 again after one undo")


def run(binary, page_script, work):
    http_port, mcp_port = free_port(), free_port()
    reports = Reports()
    script = os.path.join(work, "page.js")
    with open(page_script, encoding="utf-8") as f, open(script, "w", encoding="utf-8") as out:
        out.write(f"const REPORT = {json.dumps(reports.url)};\nconst PROJECT = {json.dumps(PROJECT)};\n{f.read()}")
    clip = make_clip(os.path.join(work, "素材"))
    app = App(binary, app_env(work, http_port, mcp_port, ZENTU_TEST_PAGE_SCRIPT=script), echo_width=300)
    try:
        line = app.wait_line(lambda l: l.startswith("zentu-test-hook"), "from the page test hook")
        page = json.loads(line[len("zentu-test-hook: "):])
        assert "error" not in page, page
        assert page["plainIs"] and "control" not in page["plainIs"], page
        deadline = time.monotonic() + TIMEOUT
        wid = None
        while wid is None and time.monotonic() < deadline:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + TITLE + "$"],
                                   capture_output=True, text=True).stdout.split()
            wid = found[0] if found else None
            time.sleep(0.2)
        assert wid, "the window is shown"
        geometry = dict(kv.split("=") for kv in x("xdotool", "getwindowgeometry", "--shell", wid).split())
        wx, wy = int(geometry["X"]), int(geometry["Y"])
        x("xdotool", "windowfocus", "--sync", wid)

        opened = right_click_opens_window(wx, wy, page["plain"])
        assert not opened, f"a right-click on a plain spot opened a menu window: {opened}"
        opened = right_click_opens_window(wx, wy, page["search"])
        assert opened, "a right-click in the search field opens the text menu"
        scrub_keeps_the_picture_live(wx, wy, reports, http_port, clip)
        assert app.proc.poll() is None, "the app is still running"
        print("menu_e2e: ok")
    finally:
        app.stop()
        reports.server.shutdown()


if __name__ == "__main__":
    with tempfile.TemporaryDirectory(prefix="zentu-menu-") as tmp:
        run(sys.argv[1], sys.argv[2], tmp)
