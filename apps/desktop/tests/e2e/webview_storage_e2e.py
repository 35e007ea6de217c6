#!/usr/bin/env python3
"""The web view's storage across crashes, in the real window under Xvfb.

A start while another process (a previous run's web view, here a stand-in) still holds files in
the web view's data directory waits for it: the new web view opens nothing there until it leaves.
Then a project's media database left as a kill during its creation leaves it (the metadata table
begun, the name and version never written; the web view refuses such a file for good with "Unable
to establish IDB database file") is cleared: the project opens and takes an import into it.

usage: webview_storage_e2e.py <zentu-desktop>   (inside xvfb-run with a session bus)
"""
import contextlib
import glob
import hashlib
import os
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from agent_bridge_e2e import make_clip, ok, start  # noqa: E402
from e2e_support import START_TIMEOUT, App, descendants, app_env, free_port, http, wait_page_bridge  # noqa: E402

WEBVIEW_DATA = ("data", "ai.zentu.desktop", "webview")


def database_files(work):
    return glob.glob(os.path.join(work, *WEBVIEW_DATA, "**", "IndexedDB.sqlite3"), recursive=True)


def connect(path):
    """A connection that closes at the end of a with block (the web view's files must not stay held)."""
    db = sqlite3.connect(path)
    db.create_collation("IDBKEY", lambda a, b: (a > b) - (a < b))
    return contextlib.closing(db)


def name_of(path):
    with connect(path) as db:
        rows = db.execute("SELECT value FROM IDBDatabaseInfo WHERE key = 'DatabaseName'").fetchall()
    return rows[0][0] if rows else ""


def database_named(work, name):
    for path in database_files(work):
        if name_of(path) == name:
            return path
    raise AssertionError(f"no database {name} under {work}")


def plant_cut_short(work, template, name):
    """Leaves the database `name` as a kill during its creation does, right after its metadata table
    got its first row: the web view's own file for `template`, stripped of its description. The web
    view keeps each database in a folder named by the SHA-256 of its name."""
    folder = os.path.join(os.path.dirname(os.path.dirname(template)), hashlib.sha256(name.encode()).hexdigest().upper())
    os.makedirs(folder)
    path = os.path.join(folder, "IndexedDB.sqlite3")
    with connect(template) as source, connect(path) as db:
        source.backup(db)
        assert db.execute("SELECT count(*) FROM Records").fetchone()[0] == 0, "the database holds records"
        db.executescript("DELETE FROM IDBDatabaseInfo WHERE key != 'MetadataVersion'; DELETE FROM ObjectStoreInfo;"
                         "DELETE FROM IndexInfo; DELETE FROM KeyGenerators;")
        db.commit()
    return path


def holders(work, pids):
    """Which of `pids` hold a file under the web view's data or cache directory."""
    roots = (os.path.join(work, "data") + "/", os.path.join(work, "cache") + "/")
    found = set()
    for pid in pids:
        try:
            for fd in os.listdir(f"/proc/{pid}/fd"):
                if os.readlink(f"/proc/{pid}/fd/{fd}").startswith(roots):
                    found.add(pid)
                    break
        except OSError:
            pass
    return found


def hold_until_killed(work, seconds):
    """A stand-in for a previous run's web view process: it holds one of the web view's files until
    the test kills it (or `seconds` pass, a last resort)."""
    cache = os.path.join(work, "cache", "ai.zentu.desktop", "webview")
    os.makedirs(cache, exist_ok=True)
    return subprocess.Popen([sys.executable, "-c", "import sys, time; f = open(sys.argv[1], 'ab'); time.sleep(float(sys.argv[2]))",
                             os.path.join(cache, "hsts-storage.sqlite"), str(seconds)])


def main():
    binary = sys.argv[1]
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    with tempfile.TemporaryDirectory(prefix="zentu-webview-storage-", ignore_cleanup_errors=True) as work:
        folder = os.path.join(work, "素材")
        os.makedirs(folder)
        clip = os.path.join(folder, "clip.mp4")
        make_clip(clip)
        app, port = start(binary, work)
        try:
            ok(*http(port, "POST", "/api/local-media/authorize", {"path": folder}), "authorize")
            # Opening a project makes its (empty) media database, the template of a cut-short one; the
            # project made after it is left without one.
            template_project = ok(*http(port, "POST", "/api/projects/create", {"name": "模板"}), "create the template's project")["id"]
            project = ok(*http(port, "POST", "/api/projects/create", {"name": "中断的数据库"}), "create")["id"]
            ok(*http(port, "POST", "/api/projects/open", {"id": template_project}), "open the template's project")
        finally:
            app.stop()
        # The project has no media database yet: one a kill cut short stands in its place.
        template = next(p for p in database_files(work) if "video-editor-media-" in name_of(p))
        media_db = plant_cut_short(work, template, f"video-editor-media-{project}")

        stand_in = hold_until_killed(work, START_TIMEOUT)
        while not holders(work, [stand_in.pid]):
            assert stand_in.poll() is None, "the stand-in ended before it held the file"
            time.sleep(0.02)
        http_port, mcp_port = free_port(), free_port()
        app = App(binary, app_env(work, http_port, mcp_port))
        try:
            # Held until a while after the app says it waits for it (the app waits up to 10 s).
            announced = None
            while stand_in.poll() is None:
                early = holders(work, [p for p in descendants(app.proc.pid) if p != app.proc.pid])
                assert not early, f"the web view opened its storage while another process held it: {early}"
                if announced is None and any("waiting for the previous run's web view processes" in l for l in app.lines):
                    announced = time.monotonic()
                assert announced is not None or not any("HTTP Server 已启动" in l for l in app.lines), \
                    "the app started without saying it waits for the previous run's processes"
                assert app.proc.poll() is None, f"the app ended (exit code {app.proc.poll()})"
                if announced is not None and time.monotonic() - announced > 2:
                    stand_in.kill()
                    stand_in.wait()
                time.sleep(0.02)
            assert announced is not None, "the app did not say it waits for the previous run's processes"
            app.wait_line(lambda l: "creation was cut short" in l and media_db in l, "the unfinished database removed")
            app.wait_line(lambda l: l.endswith(f"http://127.0.0.1:{http_port}/api/health"), "HTTP start")
            wait_page_bridge(http_port)
            ok(*http(http_port, "POST", "/api/local-media/authorize", {"path": folder}), "authorize")
            ok(*http(http_port, "POST", "/api/projects/open", {"id": project}), "open")
            imported = ok(*http(http_port, "POST", "/api/media/import",
                                {"media": [{"id": "clip", "name": "clip.mp4", "tauriPath": clip}]}), "import")
            assert "clip" in imported["idMap"], imported
            media_id = imported["idMap"]["clip"]
            applied = ok(*http(http_port, "POST", "/api/project/apply",
                               {"projectId": project, "clearTimeline": True,
                                "timeline": {"main": [{"mediaId": media_id, "start": 0, "duration": 1}]}}), "apply")
            assert len(applied["project"]["timeline"]["main"]) == 1, applied
        finally:
            stand_in.kill()
            app.stop()
        # The web view made the database afresh and keeps the imported media in it.
        assert name_of(media_db) == f"video-editor-media-{project}"
        with connect(media_db) as db:
            assert db.execute("SELECT count(*) FROM Records").fetchone()[0] > 0, "the media database holds no record"
    print("webview storage e2e: ok")


if __name__ == "__main__":
    main()
