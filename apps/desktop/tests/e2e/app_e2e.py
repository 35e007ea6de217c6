#!/usr/bin/env python3
"""End-to-end test of the real app under Xvfb.

Starts zentu-desktop twice with a fresh XDG data directory and free ports, and checks: the
window "main" with the product title, size and minimum size; the start page served from the
embedded files; the native open dialog through dialog.open; the web view features the editor needs; an event reaching the page when a
bridge call is queued; a permitted page command resolving and refused ones rejecting with plain text;
IndexedDB surviving the restart; both server start lines and /api/health; a non-blank
screenshot of the window; a second start on the same data folder (it asks the running app to come to
the front, over another window, and ends with one line, starting no web view and no server of its
own, while the first answers on its ports); and, on the restart, an MCP port already taken (its failure line,
while the HTTP server and the page commands work on) and a killed web process (one line, the
page reloads, and the web process started for it holds none of the servers' sockets, listening or
accepted); finally a start without a display (exit code 101 before any server starts). Run it inside an X server (xvfb-run) with a session bus.

usage: app_e2e.py <zentu-desktop> <page_check.js> <artifact dir>
"""
import json
import signal
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (START_TIMEOUT, TIMEOUT, App, answer_dialog, app_env, descendants, find_window,  # noqa: E402
                         free_port, web_processes)

TITLE = "墨维AI剪辑"


def page_result(app, nth=1):
    seen = []

    def hook_line(line):
        if line.startswith("zentu-test-hook") and line not in seen:
            seen.append(line)
        return len(seen) >= nth

    app.wait_line(hook_line, "from the page test hook")
    line = seen[nth - 1]
    assert line.startswith("zentu-test-hook: "), line
    return json.loads(line[len("zentu-test-hook: "):])


def check_downloads_and_links(downloads, opened):
    path = os.path.join(downloads, "e2e-note.txt")
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline and not (os.path.exists(path) and os.path.getsize(path) > 0):
        time.sleep(0.2)
    with open(path, encoding="utf-8") as f:
        assert f.read() == "zentu-download"
    # A navigation the page started by script is dropped, not handed to the browser.
    assert not os.path.exists(opened), "a script navigation was opened in the browser"


def socket_inodes(pid):
    """The inodes of the sockets among the process's open descriptors."""
    found = set()
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
            except OSError:
                continue  # closed while read
            if target.startswith("socket:["):
                found.add(int(target[8:-1]))
    except OSError:
        pass  # the process ended
    return found


def server_sockets(app_pid, ports):
    """The app's TCP sockets on its servers' ports, listening or accepted, by inode."""
    on_ports = set()
    with open(f"/proc/{app_pid}/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if int(fields[1].split(":")[1], 16) in ports:
                on_ports.add(int(fields[9]))
    return on_ports & socket_inodes(app_pid)


def check_crash_recovery(app, previous, http_port):
    """A crashed web process is logged once and the page comes back; the processes the app starts
    from then on hold none of its servers' sockets (made close-on-exec)."""
    # An agent's connection stays open across the crash: its accepted socket is the app's too.
    agent = socket.create_connection(("127.0.0.1", http_port), timeout=TIMEOUT)
    agent.sendall(f"GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:{http_port}\r\n\r\n".encode())
    assert agent.recv(4096).startswith(b"HTTP/1.1 200"), "health over a kept connection"
    servers = server_sockets(app.proc.pid, {http_port})
    assert len(servers) >= 2, f"the app's listening and accepted sockets were not found: {servers}"
    victims = web_processes(app.proc.pid)
    assert victims, "no web process found"
    for victim in victims:
        os.kill(victim, signal.SIGKILL)
    app.wait_line(lambda l: l.endswith("; reloading the page") and "web process" in l, "about the web process")
    again = page_result(app, 2)
    assert again["url"] == "zentu://localhost/projects/" and again["hasInvoke"], again
    assert again["previous"] == previous, again
    replaced = [pid for pid in web_processes(app.proc.pid) if pid not in victims]
    assert replaced, "no web process was started for the reload"
    for pid in descendants(app.proc.pid)[1:]:
        held = socket_inodes(pid) & servers
        assert not held, f"process {pid} started by the app holds the servers' sockets {held}"
    agent.close()


def x(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def check_window(artifacts):
    """The window's title, role, size, minimum size and position, and a non-blank screenshot."""
    wid = find_window()[0]
    props = x("xprop", "-id", wid, "_NET_WM_NAME", "WM_WINDOW_ROLE", "WM_NORMAL_HINTS")
    assert f'_NET_WM_NAME(UTF8_STRING) = "{TITLE}"' in props, props
    assert 'WM_WINDOW_ROLE(STRING) = "main"' in props, props
    assert "minimum size: 1180 by 760" in props, props
    geometry = x("xdotool", "getwindowgeometry", "--shell", wid)
    geo = dict(line.split("=", 1) for line in geometry.split())
    assert (geo["WIDTH"], geo["HEIGHT"]) == ("1440", "980"), geometry
    screen = x("xdotool", "getdisplaygeometry").split()
    assert int(geo["X"]) == (int(screen[0]) - 1440) // 2, (geometry, screen)
    shot = os.path.join(artifacts, "window.png")
    # Taken as the X server shows it until the page has painted.
    deadline = time.monotonic() + TIMEOUT
    colours = 0
    while time.monotonic() < deadline:
        x("import", "-window", wid, shot)
        colours = int(x("identify", "-format", "%k", shot).strip() or 0)
        if colours > 4:
            break
        time.sleep(0.5)
    assert colours > 4, f"the window screenshot looks blank ({colours} colours): {shot}"
    print(f"screenshot {shot}: {colours} colours")
    return wid


def stacking():
    """The root's children, top-most first, as xwininfo lists them."""
    return [line.split()[0] for line in x("xwininfo", "-root", "-children").splitlines()
            if line.strip().startswith("0x")]


def wait_until(check, what):
    deadline = time.monotonic() + TIMEOUT
    while not check():
        assert time.monotonic() < deadline, f"never {what}"
        time.sleep(0.1)


def profile_holders(data, among):
    """The processes holding a file under the data folder (the web view's databases above all),
    besides `among`."""
    root = os.path.realpath(data) + os.sep
    found = set()
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) in among:
            continue
        try:
            fds = os.listdir(f"/proc/{entry}/fd")
        except OSError:
            continue  # gone, or another user's
        for fd in fds:
            try:
                if os.readlink(f"/proc/{entry}/fd/{fd}").startswith(root):
                    found.add(int(entry))
                    break
            except OSError:
                pass
    return found


def check_second_start(binary, data, app, wid, http_port, mcp_port):
    """Another window covers the app's and has the focus; a second start on the same data folder
    ends at once with its one line, and the running app's window comes to the front with the focus.
    The second start ran no web view and took no port; the first answers on its own."""
    cover = subprocess.Popen(["xlogo", "-title", "zentu-e2e-cover", "-geometry", "1800x1000+0+0"], stderr=subprocess.DEVNULL)
    search = ["xdotool", "search", "--onlyvisible", "--name", "^zentu-e2e-cover$"]
    try:
        wait_until(lambda: subprocess.run(search, capture_output=True, text=True).stdout.strip(), "the covering window shown")
        other = x(*search).split()[0]
        x("xdotool", "windowfocus", "--sync", other)
        app_id, other_id = hex(int(wid)), hex(int(other))
        assert stacking().index(other_id) < stacking().index(app_id), stacking()
        ports = (free_port(), free_port())
        second = subprocess.run([binary], env=app_env(data, *ports), capture_output=True, text=True, timeout=START_TIMEOUT)
        assert second.returncode == 0, (second.returncode, second.stderr)
        lines = second.stderr.strip().splitlines()
        assert len(lines) == 1 and lines[0].startswith(f"{TITLE}: already running on this profile (process {app.proc.pid}, "), lines
        app.wait_line(lambda l: "another start on this profile asked for the window" in l, "about the second start")
        wait_until(lambda: stacking().index(app_id) < stacking().index(other_id), "the app's window above the other")
        wait_until(lambda: x("xdotool", "getwindowfocus").strip() == wid, "the focus on the app's window")
        # Only the first app and what it started hold the profile's files; its ports answer, the
        # second start's were never bound.
        assert not profile_holders(data, set(descendants(app.proc.pid))), profile_holders(data, set(descendants(app.proc.pid)))
        with urllib.request.urlopen(f"http://127.0.0.1:{http_port}/api/health", timeout=10) as r:
            assert r.status == 200
        socket.create_connection(("127.0.0.1", mcp_port), timeout=10).close()
        for port in ports:
            with socket.socket() as s:
                assert s.connect_ex(("127.0.0.1", port)) != 0, f"the second start listens on {port}"
    finally:
        cover.terminate()
        cover.wait()


def check_page(result, previous, expect_event):
    assert result["url"] == "zentu://localhost/projects/", result
    assert result["readyState"] == "complete" and result["elements"] > 3, result
    assert result["hasInvoke"] and result["hasDialogOpen"], result
    assert result["earlyBridge"] is True, result
    assert isinstance(result.get("permitted"), dict), result
    assert result["permitted"].get("version") == "0.2.0" or "version" not in result["permitted"], result
    for key in ("refused", "refusedSave"):
        r = result[key]
        assert r["resolved"] is False and r["type"] == "string" and "not allowed" in r["text"], result
    assert result["previous"] == previous, result
    assert result["features"] == {"h264Encode": True, "opfs": True, "estimate": True, "audio": "running",
                                  "webgl2": True}, result["features"]
    if expect_event:
        assert result["afterNavigation"] == "zentu://localhost/projects/", result
        event = result["bridgeEvent"]
        assert event and event["method"] == "listProjects" and event["callId"].startswith("call_"), result


def check_servers(app, http_port, mcp_port, mcp_taken):
    if mcp_taken:
        app.wait_line(lambda l: l.startswith(f"{TITLE} MCP Server 启动失败 (端口 {mcp_port}): "), "MCP bind failure")
    else:
        app.wait_line(lambda l: l == f"{TITLE} MCP Server 已启动: ws://127.0.0.1:{mcp_port}/mcp", "MCP start")
    app.wait_line(lambda l: l == f"{TITLE} HTTP Server 已启动: http://127.0.0.1:{http_port}/api/health", "HTTP start")
    with urllib.request.urlopen(f"http://127.0.0.1:{http_port}/api/health", timeout=10) as r:
        assert r.status == 200, r.status
        json.loads(r.read())


def run(binary, script_file, artifacts, data, marker, previous, with_window, mcp_taken=False):
    http_port, mcp_port = free_port(), free_port()
    dialog_dir = os.path.join(data, "素材")
    os.makedirs(dialog_dir, exist_ok=True)
    with open(script_file, encoding="utf-8") as f:
        body = (f"window.__zentuE2eMarker = {json.dumps(marker)};\n"
                f"window.__zentuE2eDialogDir = {json.dumps(dialog_dir if with_window else None)};\n"
                f"window.__zentuE2eHttpPort = {json.dumps(http_port if with_window else None)};\n" + f.read())
    hook = os.path.join(data, "page_check.js")
    with open(hook, "w", encoding="utf-8") as f:
        f.write(body)
    blocker = None
    if mcp_taken:
        # The MCP port is taken: that server gives up, the rest of the app works on.
        blocker = socket.socket()
        blocker.bind(("127.0.0.1", mcp_port))
        blocker.listen()
    # The browser is a stand-in that writes down what it was asked to open.
    fakebin = os.path.join(data, "bin")
    os.makedirs(fakebin, exist_ok=True)
    opened = os.path.join(data, "opened.txt")
    with open(os.path.join(fakebin, "xdg-open"), "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{opened}"\n')
    os.chmod(os.path.join(fakebin, "xdg-open"), 0o755)
    downloads = os.path.join(data, "downloads")
    os.makedirs(os.path.join(data, "config"), exist_ok=True)
    with open(os.path.join(data, "config", "user-dirs.dirs"), "w") as f:
        f.write(f'XDG_DOWNLOAD_DIR="{downloads}"\n')
    env = app_env(data, http_port, mcp_port, PATH=fakebin + os.pathsep + os.environ.get("PATH", ""),
                  ZENTU_MCP_PORT="+" + str(mcp_port), ZENTU_TEST_PAGE_SCRIPT=hook,
                  ZENTU_ALLOWED_ORIGINS="zentu://localhost")
    app = App(binary, env)
    stop = threading.Event()
    if with_window:
        threading.Thread(target=answer_dialog, args=("E2E 打开文件夹", stop), daemon=True).start()
    try:
        check_servers(app, http_port, mcp_port, mcp_taken)
        result = page_result(app)
        check_page(result, previous, with_window)
        if with_window:
            assert result["dialog"] == dialog_dir, result["dialog"]
        if with_window:
            wid = check_window(artifacts)
            check_downloads_and_links(downloads, opened)
            check_second_start(binary, data, app, wid, http_port, mcp_port)
        else:
            check_crash_recovery(app, marker, http_port)
    finally:
        stop.set()
        code = app.stop()
        if blocker:
            blocker.close()
    assert code == 0, f"exit code {code}"


def check_no_display(binary, data):
    """Without a display the application cannot be built: one line, exit code 101."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(XDG_DATA_HOME=os.path.join(data, "nodisplay"), ZENTU_HTTP_PORT="0", ZENTU_MCP_PORT="0")
    done = subprocess.run([binary], env=env, capture_output=True, text=True, timeout=START_TIMEOUT)
    assert done.returncode == 101, (done.returncode, done.stderr)
    assert done.stderr.strip().splitlines()[-1].startswith(f"error while running {TITLE}: "), done.stderr
    assert "Server" not in done.stderr, done.stderr


def main():
    binary, script_file, artifacts = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(artifacts, exist_ok=True)
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    with tempfile.TemporaryDirectory(prefix="zentu-e2e-", ignore_cleanup_errors=True) as data:
        run(binary, script_file, artifacts, data, "first run", None, True)
        run(binary, script_file, artifacts, data, "second run", "first run", False, mcp_taken=True)
        check_no_display(binary, data)
    print("e2e: ok")


if __name__ == "__main__":
    main()
