#!/usr/bin/env python3
"""Only the person at the window opens the system browser: a page script's window.open and its
scripted clicks on links to other sites reach no browser, not even from a handler of an event the
shell dispatches (which WebKit runs as a gesture), while a link clicked with the real mouse
(xdotool under Xvfb) opens in it. The browser is a stand-in on PATH that writes down what it was
asked to open.

usage: browser_link_e2e.py <zentu-desktop> <browser_link_page.js>   (inside xvfb-run with a session bus)
"""
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import TIMEOUT, App, app_env, find_window, free_port, http  # noqa: E402


def x(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, check=True).stdout


def opened_urls(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return f.read().split()


def run(binary, page_script, work):
    fakebin = os.path.join(work, "bin")
    os.makedirs(fakebin)
    opened = os.path.join(work, "opened.txt")
    with open(os.path.join(fakebin, "xdg-open"), "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{opened}"\n')
    os.chmod(os.path.join(fakebin, "xdg-open"), 0o755)
    http_port = free_port()
    env = app_env(work, http_port, free_port(), ZENTU_TEST_PAGE_SCRIPT=page_script,
                  PATH=fakebin + os.pathsep + os.environ.get("PATH", ""))
    app = App(binary, env, echo_width=300)
    try:
        line = app.wait_line(lambda l: l.startswith("zentu-test-hook"), "from the page test hook")
        page = json.loads(line[len("zentu-test-hook: "):])
        assert len(page["tries"]) == 3 and page["onTop"], page
        # An agent's call: the page's handler of its announcement tries again. The call is answered
        # after the announcement was handled.
        code, listed = http(http_port, "GET", "/api/projects")
        assert code == 200, (code, listed)
        wid, wx, wy = find_window()
        x("windowfocus", "--sync", wid)
        x("mousemove", "--sync", str(wx + page["link"]["x"]), str(wy + page["link"]["y"]))
        x("click", "1")
        deadline = time.monotonic() + TIMEOUT
        while "https://example.invalid/e2e-clicked" not in opened_urls(opened):
            assert time.monotonic() < deadline, f"the clicked link never reached the browser: {opened_urls(opened)}"
            time.sleep(0.2)
    finally:
        code = app.stop()
    # The script's tries were decided before the click: had any reached the browser, it would be here.
    urls = opened_urls(opened)
    assert urls == ["https://example.invalid/e2e-clicked"], f"the browser was asked to open {urls}"
    assert code == 0, f"exit code {code}"
    print("browser_link_e2e: ok")


if __name__ == "__main__":
    with tempfile.TemporaryDirectory(prefix="zentu-browser-") as tmp:
        run(sys.argv[1], sys.argv[2], tmp)
