#!/usr/bin/env python3
"""End-to-end test of the local-media page commands in the real window under Xvfb.

The page opens the folder picker (answered here through the X server as a user would), authorizes
the chosen folder, lists it, reads a small file as base64, is refused a file outside it, revokes
the folder and is refused the listing afterwards.

usage: media_e2e.py <zentu-desktop> <media_page.js>
"""
import base64
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

TIMEOUT = 45.0
DIALOG_TITLE = "选择素材文件夹 e2e"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def answer_folder_dialog(stop):
    """Waits for the folder picker and accepts the folder it opened in."""
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline and not stop.is_set():
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", DIALOG_TITLE],
                               capture_output=True, text=True).stdout.split()
        if found:
            time.sleep(1.0)  # let the chooser load the folder
            # No window manager runs under Xvfb: give the chooser the focus, then press Enter.
            subprocess.run(["xdotool", "windowfocus", "--sync", found[0]], capture_output=True)
            time.sleep(0.3)
            subprocess.run(["xdotool", "key", "Return"], capture_output=True)
            return
        time.sleep(0.2)


def main():
    binary, script_file = sys.argv[1], sys.argv[2]
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    with tempfile.TemporaryDirectory(prefix="zentu-media-e2e-") as work:
        media = os.path.join(work, "素材")
        os.makedirs(media)
        with open(os.path.join(media, "Clip.MP4"), "wb") as f:
            f.write(b"\x00\x01small clip")
        with open(os.path.join(media, "notes.txt"), "w") as f:
            f.write("not media")
        outside = os.path.join(work, "outside.mp4")
        with open(outside, "wb") as f:
            f.write(b"secret")

        with open(script_file, encoding="utf-8") as f:
            body = (f"window.__zentuMediaFolder = {json.dumps(media)};\n"
                    f"window.__zentuMediaOutside = {json.dumps(outside)};\n"
                    f"window.__zentuMediaDialogTitle = {json.dumps(DIALOG_TITLE)};\n" + f.read())
        hook = os.path.join(work, "media_page.js")
        with open(hook, "w", encoding="utf-8") as f:
            f.write(body)
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "data"), XDG_CACHE_HOME=os.path.join(work, "cache"),
                   XDG_CONFIG_HOME=os.path.join(work, "config"), ZENTU_HTTP_PORT=str(free_port()),
                   ZENTU_MCP_PORT=str(free_port()), ZENTU_TEST_PAGE_SCRIPT=hook, LIBGL_ALWAYS_SOFTWARE="1",
                   GTK_USE_PORTAL="0")
        stop = threading.Event()
        helper = threading.Thread(target=answer_folder_dialog, args=(stop,), daemon=True)
        helper.start()
        proc = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        result = None
        lines = []

        def read():
            nonlocal result
            for raw in proc.stderr:
                line = raw.decode("utf-8", "replace").rstrip("\n")
                lines.append(line)
                sys.stderr.write("  app| " + line[:300] + "\n")
                if line.startswith("zentu-test-hook: ") and result is None:
                    value = json.loads(line[len("zentu-test-hook: "):])
                    if not value.get("again"):
                        result = value

        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        deadline = time.monotonic() + TIMEOUT
        while result is None and time.monotonic() < deadline and proc.poll() is None:
            time.sleep(0.2)
        stop.set()
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        assert result is not None, "the page script never reported"

        canonical = os.path.realpath(media)
        clip = os.path.join(canonical, "Clip.MP4")
        assert result["picked"] == {"ok": True, "value": canonical}, result["picked"]
        assert result["authorized"] == {"ok": True, "value": {"path": canonical}}, result["authorized"]
        assert result["roots"] == {"ok": True, "value": [{"path": canonical}]}, result["roots"]
        listing = result["listing"]
        assert listing["ok"], listing
        assert listing["value"]["root"] == canonical, listing
        assert listing["value"]["scan"] == {"maxDepth": 6, "maxEntries": 2000, "truncated": False}, listing
        assert listing["value"]["entries"] == [{"id": "Clip.MP4", "path": clip, "name": "Clip.MP4",
                                                "extension": "mp4", "type": "video", "size": 12}], listing
        read_back = result["read"]
        assert read_back["ok"], read_back
        assert read_back["value"]["mime_type"] == "video/mp4" and read_back["value"]["size"] == 12, read_back
        assert base64.b64decode(read_back["value"]["base64"]) == b"\x00\x01small clip", read_back
        refused = "Path is outside the authorized media folders."
        assert result["outside"] == {"ok": False, "error": refused}, result["outside"]
        assert result["revoked"] == {"ok": True, "value": None}, result["revoked"]
        assert result["afterRevoke"] == {"ok": False, "error": refused}, result["afterRevoke"]
    print("media e2e: ok")


if __name__ == "__main__":
    main()
