#!/usr/bin/env python3
"""End-to-end test of a path import, in the real window under Xvfb: a clip of some 60 MB is
imported over the HTTP API by `tauriPath` (handed to the page as a File read from disk, and copied
into the page's IndexedDB store by the storage process); the bytes the page stored are the file's
bytes; the hand-over refuses a file outside the authorized folders, a link leading out of them and
a caller without the shell's token;
a byte range read through the shell command and one fetched from the local-media address (the
streamed road) are the file's, and the address refuses a file outside the authorized folders and
a request without the page's token.

usage: chunked_import_e2e.py <zentu-desktop> <chunked_import_page.js>   (inside xvfb-run with a session bus)
"""
import base64
import hashlib
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import App, app_env, free_port, http, wait_page_bridge  # noqa: E402

CHUNK = 16 * 1024 * 1024
NAME = "大素材.mp4"


def make_clip(path):
    # Random frames at a very low quantizer: about 2 MB each, so one second exceeds three chunks.
    subprocess.run(
        ["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "1280x720", "-r", "30",
         "-i", "/dev/urandom", "-frames:v", "30", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "4",
         "-pix_fmt", "yuv420p", path],
        check=True)


def main():
    binary, script_file = sys.argv[1], sys.argv[2]
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    with tempfile.TemporaryDirectory(prefix="zentu-chunked-import-e2e-", ignore_cleanup_errors=True) as work:
        folder = os.path.join(work, "素材")
        os.makedirs(folder)
        clip = os.path.join(folder, NAME)
        make_clip(clip)
        with open(clip, "rb") as f:
            data = f.read()
        assert len(data) > 3 * CHUNK, f"clip of {len(data)} bytes is too small to need several reads"
        range_offset = 2 * CHUNK + 5
        outside = os.path.join(work, "secret.mp4")
        with open(outside, "wb") as f:
            f.write(b"not yours")
        link = os.path.join(folder, "link.mp4")
        os.symlink(outside, link)

        with open(script_file, encoding="utf-8") as f:
            body = (f"window.__zentuChunkClip = {json.dumps(clip)};\n"
                    f"window.__zentuChunkName = {json.dumps(NAME)};\n"
                    f"window.__zentuChunkRangeOffset = {range_offset};\n"
                    f"window.__zentuChunkOutside = {json.dumps(outside)};\n"
                    f"window.__zentuChunkLink = {json.dumps(link)};\n" + f.read())
        hook = os.path.join(work, "chunked_import_page.js")
        with open(hook, "w", encoding="utf-8") as f:
            f.write(body)

        http_port = free_port()
        app = App(binary, app_env(work, http_port, free_port(), ZENTU_TEST_PAGE_SCRIPT=hook), echo_width=300)
        try:
            app.wait_line(lambda l: l.endswith(f"http://127.0.0.1:{http_port}/api/health"), "HTTP start")
            wait_page_bridge(http_port)
            code, body = http(http_port, "POST", "/api/local-media/authorize", {"path": folder})
            assert code == 200, (code, body)
            code, body = http(http_port, "POST", "/api/projects/create", {"name": "分块导入"})
            assert code == 200, (code, body)
            code, imported = http(http_port, "POST", "/api/media/import",
                                  {"media": [{"id": "big", "name": NAME, "tauriPath": clip}]}, timeout=170)
            assert code == 200 and imported["failed"] == [], (code, imported)
            item = imported["imported"][0]
            assert item["sizeBytes"] == len(data) and item["type"] == "video", item

            line = app.wait_line(lambda l: l.startswith("zentu-test-hook: ") and '"again"' not in l, "from the page script")
            result = json.loads(line[len("zentu-test-hook: "):])
        finally:
            app.stop()

        assert "error" not in result, result
        assert result["mediaId"] == imported["idMap"]["big"], (result, imported)
        assert result["storedSize"] == len(data), result
        assert result["road"] == "database", f"the clip was not copied by the storage process: {result['road']}"
        outside_text = "Path is outside the authorized media folders."
        assert result["picks"] == {"outside": outside_text, "link": outside_text, "inputsLeft": 0,
                                   "tokenless": {"ok": False, "error": "command refused: unknown caller"}}, result["picks"]
        assert result["sha256"] == hashlib.sha256(data).hexdigest(), "the stored bytes differ from the file's"
        rng = result["range"]
        assert (rng["offset"], rng["length"], rng["size"]) == (range_offset, 12, len(data)), rng
        assert base64.b64decode(rng["base64"]) == data[range_offset:range_offset + 12], rng
        served = result["served"]
        assert served["status"] == 206, served
        assert served["contentRange"] == f"bytes {range_offset}-{range_offset + 11}/{len(data)}", served
        assert base64.b64decode(served["base64"]) == data[range_offset:range_offset + 12], served
        assert served["outside"] == [403, "Path is outside the authorized media folders."], served
        assert served["tokenless"] == 403, served
        print(f"chunked import e2e: {len(data)} bytes handed over and stored byte-identical; "
              "hand-over refusals, local-media ranges and refusals hold")


if __name__ == "__main__":
    main()
