#!/usr/bin/env python3
"""A start on a profile folder that takes no writes, in the real window under Xvfb.

The profile folder ($XDG_DATA_HOME/ai.zentu.desktop) is made read-only by a read-only bind mount of
itself in a mount namespace of the app's own (as root, file modes would not stop a write). The app
shows one message window, titled "墨维AI剪辑无法启动", that names the folder and the reason, and
says the same line on stderr; it starts no web view process, opens no port and makes no window of
the editor; once the window is closed it ends with status 1 and the folder is as it was. Without a
display it says the line on stderr and ends the same way.

usage: profile_unwritable_e2e.py <zentu-desktop> <artifacts folder>   (inside xvfb-run)
"""
import os
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import START_TIMEOUT, TIMEOUT, WINDOW_TITLE, App, app_env, descendants, free_port  # noqa: E402

TITLE = "墨维AI剪辑无法启动"
# Bind-mounts the folder ($1) over itself read-only, then becomes the app ($2).
READ_ONLY = 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" "$1" && exec "$2"'


def out(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def expected_line(profile):
    return f"无法写入数据文件夹 {profile}：文件夹所在的磁盘是只读的。请检查该文件夹的权限或剩余空间后重新启动。"


def listing(folder):
    return sorted((name, open(os.path.join(folder, name), "rb").read()) for name in os.listdir(folder))


def start_read_only(binary, work, profile, **env_changes):
    env = app_env(work, free_port(), free_port())
    for name, value in env_changes.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    command = ["unshare", "--mount", "--propagation", "private", "sh", "-c", READ_ONLY, "sh", profile, binary]
    return App(binary, env, command=command), int(env["ZENTU_HTTP_PORT"])


def windows_named(pattern):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", pattern],
                          capture_output=True, text=True).stdout.split()


def wait_window(pattern, app):
    deadline = time.monotonic() + START_TIMEOUT
    while time.monotonic() < deadline:
        found = windows_named(pattern)
        if found:
            return found[0]
        assert app.proc.poll() is None, f"the app ended (status {app.proc.returncode}) without a window {pattern}"
        time.sleep(0.2)
    raise AssertionError(f"no window {pattern}")


def port_open(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


def with_display(binary, work, profile, artifacts):
    app, http_port = start_read_only(binary, work, profile)
    try:
        app.wait_line(lambda l: l == expected_line(profile), "naming the read-only folder")
        wid = wait_window("^" + TITLE + "$", app)
        props = out("xprop", "-id", wid, "_NET_WM_NAME", "_NET_WM_PID")
        assert f'_NET_WM_NAME(UTF8_STRING) = "{TITLE}"' in props, props
        assert f"_NET_WM_PID(CARDINAL) = {app.proc.pid}" in props, props
        # Only the message: no web view process, no editor window, no server.
        assert descendants(app.proc.pid) == [app.proc.pid], f"the app started processes: {descendants(app.proc.pid)}"
        assert not windows_named("^" + WINDOW_TITLE + "$"), "the editor's window was made"
        assert not port_open(http_port), "the HTTP API was started"
        shot = os.path.join(artifacts, "profile-unwritable.png")
        deadline = time.monotonic() + TIMEOUT
        colours = 0
        while time.monotonic() < deadline and colours <= 4:
            out("import", "-window", wid, shot)
            colours = int(out("identify", "-format", "%k", shot).strip() or 0)
        assert colours > 4, f"the message window looks blank ({colours} colours): {shot}"
        print(f"screenshot {shot}: {colours} colours")
        # Still there until closed, as a person would close it: focus, then Return on 关闭 (the default).
        assert app.proc.poll() is None, "the app ended before the message was closed"
        out("xdotool", "windowfocus", "--sync", wid)
        out("xdotool", "key", "Return")
        code = app.proc.wait(TIMEOUT)
        assert code == 1, f"exit status {code}"
    finally:
        if app.proc.poll() is None:
            app.stop()


def without_display(binary, work, profile):
    app, _ = start_read_only(binary, work, profile, DISPLAY=None, WAYLAND_DISPLAY=None)
    try:
        code = app.proc.wait(START_TIMEOUT)
        assert code == 1, f"exit status {code}"
        app.wait_line(lambda l: l == expected_line(profile), "naming the read-only folder", timeout=TIMEOUT)
    finally:
        if app.proc.poll() is None:
            app.stop()


def main():
    binary, artifacts = sys.argv[1], sys.argv[2]
    os.makedirs(artifacts, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        profile = os.path.join(work, "data", "ai.zentu.desktop")
        os.makedirs(profile)
        with open(os.path.join(profile, "kept.txt"), "w") as f:
            f.write("a file of the profile")
        before = listing(profile)
        with_display(binary, work, profile, artifacts)
        assert listing(profile) == before, "the profile folder changed"
        without_display(binary, work, profile)
        assert listing(profile) == before, "the profile folder changed"
    print("profile_unwritable_e2e: ok")


if __name__ == "__main__":
    main()
