#!/usr/bin/env python3
"""The real app with its storage folder made to refuse new files while it runs, as a disk remounted
read-only or a folder made immutable does: the folder (the profile's web view storage,
`$XDG_DATA_HOME/ai.zentu.desktop/webview`) is bind-mounted read-only over itself in a mount
namespace of this test's own, so the web view's storage process still writes into the files it holds
open but can make no new one.

1. Only the folder of the project's stored media files refuses new files: the web view takes an
   import's record and puts its file nowhere. The import is refused `storage_read_only` (HTTP 503),
   read back from disk, and nothing of it is kept.
2. The whole storage folder refuses new files: every writing road (media import by path, timeline
   apply, project apply, background music, audio mix, transitions, subtitle import, project create)
   is refused `storage_read_only` (HTTP 503) with the notice shown in the page, and the project is as
   it was.
3. Once the folder takes files again, the next calls are stored, without a restart.
4. After a restart, everything acknowledged is there, the media whole, and nothing refused.

The mount needs root (or a user namespace that may mount): when it is not permitted the test says
why and fails; it never skips.

usage: read_only_store_e2e.py <zentu-desktop> <probe_page.js>   (inside xvfb-run with a session bus)
"""
import glob
import hashlib
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from agent_bridge_e2e import make_clip  # noqa: E402
from e2e_support import PageProbe, end_window_test, http, ok, start_app, switch_project  # noqa: E402
from small_disk_e2e import make_media  # noqa: E402

NAMESPACE_MARK = "ZENTU_READ_ONLY_STORE_NAMESPACE"
NOTICE = "存储为只读，项目没有保存。请检查数据文件夹的权限。"
SRT = "1\n00:00:00,500 --> 00:00:01,500\n第一句\n\n2\n00:00:02,000 --> 00:00:03,000\n第二句\n"


def in_own_mount_namespace():
    """Runs this test again in a private mount namespace, once; answers only inside it."""
    if os.environ.get(NAMESPACE_MARK) == "1":
        return
    unshare = ["unshare", "--mount", "--propagation", "private", "--"]
    try:
        probe = subprocess.run([*unshare, "true"], capture_output=True, text=True)
    except FileNotFoundError:
        sys.exit("read-only store e2e: FAILED: `unshare` (util-linux) is not installed; the test needs a private mount namespace")
    if probe.returncode != 0:
        sys.exit(f"read-only store e2e: FAILED: a private mount namespace is not permitted here ({probe.stderr.strip()}); "
                 "the test must run as root (or in a user namespace allowed to mount)")
    env = dict(os.environ, **{NAMESPACE_MARK: "1"})
    sys.exit(subprocess.run([*unshare, sys.executable, *sys.argv], env=env).returncode)


class ReadOnly:
    """`folder` refuses new files (bind-mounted read-only over itself) while in the with block."""

    def __init__(self, folder):
        self.folder = folder

    def __enter__(self):
        for command in (["mount", "--bind", self.folder, self.folder], ["mount", "-o", "remount,bind,ro", self.folder]):
            run = subprocess.run(command, capture_output=True, text=True)
            if run.returncode != 0:
                sys.exit(f"read-only store e2e: FAILED: {' '.join(command)}: {run.stderr.strip() or run.returncode}")
        return self

    def __exit__(self, *exc):
        subprocess.run(["umount", self.folder], check=True)


def database_folder(webview, name):
    """The web view's folder of the IndexedDB database `name` (named by the SHA-256 of the name)."""
    hashed = hashlib.sha256(name.encode()).hexdigest().upper()
    found = glob.glob(os.path.join(webview, "databases", "indexeddb", "v1", "*", hashed))
    assert len(found) == 1, (name, found)
    return found[0]


def state(port):
    snapshot = ok(*http(port, "GET", "/api/projects/snapshot"), "snapshot")
    clips = lambda track: sorted((c.get("mediaId") or "", c.get("text") or "", round(c["startSeconds"], 3),  # noqa: E731
                                  round(c["durationSeconds"], 3)) for c in snapshot["timeline"][track])
    return {
        "project": snapshot["project"]["id"],
        "media": sorted((m["name"], m["sizeBytes"]) for m in snapshot["media"]),
        "main": clips("main"),
        "audio": clips("audio"),
        "captions": clips("overlay"),
    }


def projects(port):
    return sorted(p["name"] for p in ok(*http(port, "GET", "/api/projects"), "projects"))


def refused(answer, what):
    code, body = answer
    result = body.get("bridgeResult") if isinstance(body, dict) else None
    assert code == 503 and isinstance(result, dict) and result.get("code") == "storage_read_only", (what, code, str(body)[:600])
    print(f"read-only store e2e: {what} refused ({code}, storage_read_only)", flush=True)


def main():
    binary, probe_script = sys.argv[1], sys.argv[2]
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    in_own_mount_namespace()
    with tempfile.TemporaryDirectory(prefix="zentu-read-only-e2e-", ignore_cleanup_errors=True) as work:
        media = os.path.join(work, "素材")
        os.makedirs(media)
        for name in ("a.mp4", "b.mp4", "c.mp4"):
            make_clip(os.path.join(media, name))
        song = os.path.join(media, "song.wav")
        make_media(song, 6, "audio", 0)
        webview = os.path.join(work, "data", "ai.zentu.desktop", "webview")

        probe = PageProbe()
        app, port, _ = start_app(binary, work, probe.hook_file(work, probe_script))
        try:
            ok(*http(port, "POST", "/api/local-media/authorize", {"path": media}), "authorize")
            project = switch_project(port, "/api/projects/create", {"name": "只读存储"}, "create")["id"]
            # Acknowledged before the storage refuses anything: a medium, two clips, music, captions.
            a = ok(*http(port, "POST", "/api/media/import", {"media": [{"id": "a", "name": "a.mp4", "tauriPath": os.path.join(media, "a.mp4")}]}),
                   "import a")["idMap"]["a"]
            ok(*http(port, "POST", "/api/timeline/apply", {"projectId": project, "timeline": {"main": [
                {"mediaId": a, "start": 0, "duration": 1}, {"mediaId": a, "start": 1, "duration": 1}]}}), "timeline")
            ok(*http(port, "POST", "/api/bgm/apply", {"projectId": project, "tauriPath": song, "duration": 2}), "music")
            ok(*http(port, "POST", "/api/subtitle/import", {"projectId": project, "srtText": SRT}), "captions")
            before = state(port)
            assert len(before["media"]) == 2 and len(before["main"]) == 2 and before["audio"] and len(before["captions"]) == 2, before

            # 1. The media files' folder alone refuses new files: the import's file is put nowhere.
            with ReadOnly(database_folder(webview, f"media-files-{project}-fallback")):
                refused(http(port, "POST", "/api/media/import", {"media": [{"id": "b", "name": "b.mp4", "tauriPath": os.path.join(media, "b.mp4")}]}),
                        "an import whose file the store put nowhere")
                assert state(port) == before
                probe.wait(f"document.body.innerText.includes({NOTICE!r})", "the read-only notice")

            # 2. The whole storage folder refuses new files: every writing road is refused.
            with ReadOnly(webview):
                roads = [
                    ("media/import", {"media": [{"id": "b", "name": "b.mp4", "tauriPath": os.path.join(media, "b.mp4")}]}),
                    ("timeline/apply", {"projectId": project, "timeline": {"main": [{"mediaId": a, "start": 2, "duration": 1}]}}),
                    ("project/apply", {"projectId": project, "media": [{"id": "c", "name": "c.mp4", "tauriPath": os.path.join(media, "c.mp4")}],
                                       "timeline": {"main": [{"mediaId": "c", "start": 3, "duration": 1}]}}),
                    ("bgm/apply", {"projectId": project, "tauriPath": song, "duration": 1, "volumeDb": -6}),
                    ("audio/mix", {"projectId": project, "updates": [{"track": "audio", "volumeDb": -12}]}),
                    ("transitions/apply", {"projectId": project, "durationSeconds": 0.5}),
                    ("projects/create", {"name": "只读时新建"}),
                    ("subtitle/import", {"projectId": project, "srtText": SRT.replace("第一句", "只读时")}),
                ]
                for road, body in roads:
                    refused(http(port, "POST", f"/api/{road}", body), road)
                    assert state(port) == before, road
                probe.wait(f"document.body.innerText.includes({NOTICE!r})", "the read-only notice")

            # 3. The folder takes files again: the next calls are stored, without a restart.
            ok(*http(port, "POST", "/api/timeline/apply", {"projectId": project, "timeline": {"main": [{"mediaId": a, "start": 2, "duration": 1}]}}),
               "timeline once writable")
            ok(*http(port, "POST", "/api/media/import", {"media": [{"id": "b", "name": "b.mp4", "tauriPath": os.path.join(media, "b.mp4")}]}),
               "import once writable")
            after = state(port)
            assert len(after["main"]) == 3 and len(after["media"]) == 3, after
            assert "只读时新建" not in projects(port), projects(port)
            print("read-only store e2e: once writable the next calls are stored without a restart", flush=True)
        finally:
            end_window_test(app, probe)

        # 4. A fresh start reads everything acknowledged, the media whole, and nothing refused.
        probe = PageProbe()
        app, port, _ = start_app(binary, work, probe.hook_file(work, probe_script))
        try:
            switch_project(port, "/api/projects/open", {"id": project}, "open after a restart")
            assert state(port) == after, (state(port), after)
            assert "只读时新建" not in projects(port), projects(port)
            print("read-only store e2e: after a restart everything acknowledged is there", flush=True)
        finally:
            end_window_test(app, probe)
    print("read-only store e2e: ok")


if __name__ == "__main__":
    main()
