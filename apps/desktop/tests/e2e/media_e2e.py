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
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import App, answer_dialog, app_env, free_port  # noqa: E402

DIALOG_TITLE = "选择素材文件夹 e2e"


def main():
    binary, script_file = sys.argv[1], sys.argv[2]
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    with tempfile.TemporaryDirectory(prefix="zentu-media-e2e-", ignore_cleanup_errors=True) as work:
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
        env = app_env(work, free_port(), free_port(), ZENTU_TEST_PAGE_SCRIPT=hook, GTK_USE_PORTAL="0")
        stop = threading.Event()
        helper = threading.Thread(target=answer_dialog, args=(DIALOG_TITLE, stop), daemon=True)
        helper.start()
        app = App(binary, env, echo_width=300)

        def first_report(line):
            # A later page load reports again; the first report is the one checked.
            return line.startswith("zentu-test-hook: ") and not json.loads(line[len("zentu-test-hook: "):]).get("again")

        try:
            line = app.wait_line(first_report, "from the page script")
            result = json.loads(line[len("zentu-test-hook: "):])
        except AssertionError:
            result = None
        stop.set()
        app.stop()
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
