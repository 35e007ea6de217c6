#!/usr/bin/env python3
"""The web view's own context menu in the real window under Xvfb: a right-click on a plain spot of
the page opens no menu (the web view's Back, Forward, Stop and Reload would leave the editor), while
a right-click in a text field still opens the web view's text menu (cut, copy, paste).

usage: menu_e2e.py <zentu-desktop> <menu_page.js>   (inside xvfb-run with a session bus)
"""
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import TIMEOUT, App, app_env, find_window, free_port  # noqa: E402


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


def right_click_opens_window(wx, wy, point, expected):
    """The windows a right-click at `point` opens. A menu that is `expected` is waited for (a busy
    machine shows it late); where none is, the click is given 1.5 s to open one."""
    before = viewable_windows()
    x("xdotool", "mousemove", "--sync", str(wx + point["x"]), str(wy + point["y"]))
    x("xdotool", "click", "3")
    deadline = time.monotonic() + (TIMEOUT if expected else 1.5)
    while True:
        opened = viewable_windows() - before
        if opened or time.monotonic() >= deadline:
            break
        time.sleep(0.1)
    x("xdotool", "key", "Escape")
    time.sleep(0.5)
    return opened


def run(binary, page_script, work):
    http_port, mcp_port = free_port(), free_port()
    app = App(binary, app_env(work, http_port, mcp_port, ZENTU_TEST_PAGE_SCRIPT=page_script), echo_width=300)
    try:
        line = app.wait_line(lambda l: l.startswith("zentu-test-hook"), "from the page test hook")
        page = json.loads(line[len("zentu-test-hook: "):])
        assert "error" not in page, page
        assert page["plainIs"] and "control" not in page["plainIs"], page
        wid, wx, wy = find_window()
        x("xdotool", "windowfocus", "--sync", wid)

        opened = right_click_opens_window(wx, wy, page["plain"], expected=False)
        assert not opened, f"a right-click on a plain spot opened a menu window: {opened}"
        opened = right_click_opens_window(wx, wy, page["search"], expected=True)
        assert opened, "a right-click in the search field opens the text menu"
        assert app.proc.poll() is None, "the app is still running"
        print("menu_e2e: ok")
    finally:
        app.stop()


if __name__ == "__main__":
    with tempfile.TemporaryDirectory(prefix="zentu-menu-") as tmp:
        run(sys.argv[1], sys.argv[2], tmp)
