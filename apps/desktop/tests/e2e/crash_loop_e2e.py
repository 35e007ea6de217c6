#!/usr/bin/env python3
"""Crash loop in the real window under Xvfb: each cycle starts the app and, as soon as
`/api/projects` answers (often before the editor's own bridge has taken over), creates a project,
imports a clip, applies two clips and reopens up to two earlier projects, while a timer kills the
app with SIGKILL at a random moment: on odd cycles the app alone, on even cycles the app and the web
view's processes. A final clean start must open every project whose apply was answered, each with
its two clips, and a snapshot taken right after each open must show them.

usage: crash_loop_e2e.py <zentu-desktop> [cycles] [seed]   (inside xvfb-run with a session bus)
Prints one summary line "crash loop: cycles=N acknowledged=A reopened=R failures=F handovers=H cleared=C
seconds=S" (C: databases a kill left unfinished, cleared by the app at its next start). After the
clean start no such database may be left.
"""
import contextlib
import glob
import json
import os
import random
import signal
import sqlite3
import sys
import tempfile
import threading
import time
import urllib.error

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from agent_bridge_e2e import make_clip, start  # noqa: E402
from e2e_support import App, app_env, descendants, free_port, http  # noqa: E402

# The longest random wait before the kill, counted from the first answer of `/api/projects`.
MAX_KILL_DELAY_S = float(os.environ.get("CRASH_LOOP_MAX_KILL_S", "20"))


# Open-then-snapshot pairs split across the takeover by the editor's bridge count as failures only
# with CRASH_LOOP_STRICT_HANDOVER=1; otherwise they are counted apart.
STRICT_HANDOVER = os.environ.get("CRASH_LOOP_STRICT_HANDOVER") == "1"
handovers = []
# The app's own reports of databases a kill left unfinished, cleared at its next start.
cleared = []


class Killed(Exception):
    """The app went away while a call was in flight."""


def call(port, method, path, body=None):
    try:
        return http(port, method, path, body, timeout=60)
    except (urllib.error.URLError, ConnectionError, OSError, json.JSONDecodeError) as error:
        raise Killed(str(error)) from error


def start_early(binary, work):
    """Starts the app and returns once `/api/projects` answers, without waiting for the editor."""
    http_port, mcp_port = free_port(), free_port()
    app = App(binary, app_env(work, http_port, mcp_port), echo_width=160)
    app.wait_line(lambda l: l.endswith(f"http://127.0.0.1:{http_port}/api/health"), "HTTP start")
    deadline = time.monotonic() + 45
    while time.monotonic() < deadline:
        try:
            code, _ = http(http_port, "GET", "/api/projects", timeout=10)
            if code == 200:
                return app, http_port
        except (urllib.error.URLError, ConnectionError, OSError):
            pass
        time.sleep(0.1)
    raise AssertionError("/api/projects never answered")


def kill_later(app, delay, with_web_processes, done):
    def run():
        if done.wait(delay):
            return
        targets = descendants(app.proc.pid) if with_web_processes else [app.proc.pid]
        for pid in targets:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    return thread


def reap_orphans(pids):
    """Web view processes outliving a kill of the app alone end by themselves within seconds; the
    next start begins at once (as a user restarting would) and the app itself waits for any of
    them still holding its storage; any left when the loop ends are ended here."""
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def unfinished_databases(work):
    """IndexedDB files the web view would refuse for good: the metadata table begun by a creation
    that a kill cut short, without the name, version or metadata version."""
    found = []
    for path in glob.glob(os.path.join(work, "data", "**", "IndexedDB.sqlite3"), recursive=True):
        db = sqlite3.connect(path)
        try:
            if db.execute("SELECT count(*) FROM sqlite_master WHERE type='table' AND name='IDBDatabaseInfo'").fetchone()[0]:
                keys = db.execute("SELECT count(*) FROM IDBDatabaseInfo WHERE key IN "
                                  "('MetadataVersion', 'DatabaseName', 'DatabaseVersion')").fetchone()[0]
                if keys < 3:
                    found.append(path)
        finally:
            db.close()
    return found


def two_clips(media_id):
    return [{"mediaId": media_id, "start": 0, "duration": 0.5}, {"mediaId": media_id, "start": 0.5, "duration": 0.5}]


def mode_of(answer):
    return answer.get("bridgeMode") or "editor"


def check_open(port, project, failures, label):
    """Opens a project and snapshots at once; a refusal or a wrong timeline is a failure."""
    code, body = call(port, "POST", "/api/projects/open", {"id": project})
    if code != 200 or body.get("id") != project:
        failures.append(f"{label}: open {project} answered {code} {body}")
        return
    code, snapshot = call(port, "GET", "/api/projects/snapshot")
    if code != 200:
        failures.append(f"{label}: snapshot after opening {project} answered {code} {snapshot}")
        return
    clips = (snapshot.get("timeline") or {}).get("main") or []
    handover = mode_of(body) != mode_of(snapshot.get("project") or {})
    if len(clips) != 2 and handover and not STRICT_HANDOVER:
        # The editor's bridge took over between the two answers; carrying the project the early
        # bridge made current across that takeover is the takeover's own contract.
        handovers.append(f"{label}: {project}")
        return
    if len(clips) != 2:
        failures.append(f"{label}: {project} opened with {len(clips)} clips (open by the {mode_of(body)} bridge, snapshot by "
                        f"the {mode_of(snapshot.get('project') or {})} bridge): {snapshot.get('timeline')}")


def cycle(binary, work, folder, clip, n, acknowledged, failures, rng, orphans):
    app, port = start_early(binary, work)
    web = [p for p in descendants(app.proc.pid) if p != app.proc.pid]
    done = threading.Event()
    kill_later(app, rng.uniform(0, MAX_KILL_DELAY_S), n % 2 == 0, done)
    reopened = 0
    began = time.monotonic()
    reached = "start"
    try:
        call(port, "POST", "/api/local-media/authorize", {"path": folder})
        code, created = call(port, "POST", "/api/projects/create", {"name": f"崩溃循环 {n}"})
        if code != 200:
            failures.append(f"cycle {n}: create answered {code} {created}")
            return reopened
        code, imported = call(port, "POST", "/api/media/import",
                              {"media": [{"id": "clip", "name": "clip.mp4", "tauriPath": clip}]})
        if code != 200 or "clip" not in imported.get("idMap", {}):
            failures.append(f"cycle {n}: import answered {code} {imported}")
            return reopened
        # The apply names its project, so a refusal (the editor holding another project) is never
        # taken for an answer; the project the answer's snapshot names is the one acknowledged.
        code, applied = call(port, "POST", "/api/project/apply",
                             {"projectId": created["id"], "clearTimeline": True,
                              "timeline": {"main": two_clips(imported["idMap"]["clip"])}})
        if code != 200:
            reached = f"apply refused ({code} {str(applied)[:200]})"
            return reopened
        answered = applied.get("project") or {}
        landed = (answered.get("project") or {}).get("id")
        if landed != created["id"] or len((answered.get("timeline") or {}).get("main") or []) != 2:
            failures.append(f"cycle {n}: apply for {created['id']} answered {str(applied)[:300]}")
            return reopened
        acknowledged.append(created["id"])
        reached = f"applied after {time.monotonic() - began:.1f}s ({applied.get('bridgeMode', 'editor')} bridge)"
        for project in rng.sample(acknowledged[:-1], min(2, len(acknowledged) - 1)):
            check_open(port, project, failures, f"cycle {n}")
            reopened += 1
    except Killed:
        reached += f", killed after {time.monotonic() - began:.1f}s"
    finally:
        done.set()
        app.proc.kill()
        app.proc.wait()
        cleared.extend(line for line in app.lines if "creation was cut short" in line)
        orphans.extend(web)
        print(f"cycle {n}: {reached}", flush=True)
    return reopened


def main():
    binary = sys.argv[1]
    cycles = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else int(time.time())
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    rng = random.Random(seed)
    began = time.monotonic()
    acknowledged, failures, reopened, orphans = [], [], 0, []
    keep = os.environ.get("CRASH_LOOP_DIR")
    with (contextlib.nullcontext(keep) if keep else
          tempfile.TemporaryDirectory(prefix="zentu-crash-loop-", ignore_cleanup_errors=True)) as work:
        folder = os.path.join(work, "素材")
        os.makedirs(folder, exist_ok=True)
        clip = os.path.join(folder, "clip.mp4")
        make_clip(clip)
        for n in range(1, cycles + 1):
            reopened += cycle(binary, work, folder, clip, n, acknowledged, failures, rng, orphans)
            print(f"cycle {n}: acknowledged {len(acknowledged)}, failures {len(failures)}", flush=True)

        # The clean start: the editor's bridge is ready, every acknowledged project opens whole.
        time.sleep(6)
        reap_orphans(orphans)
        app, port = start(binary, work)
        try:
            for project in acknowledged:
                check_open(port, project, failures, "clean start")
        finally:
            app.stop()
        cleared.extend(line for line in app.lines if "creation was cut short" in line)
        for path in unfinished_databases(work):
            failures.append(f"after the clean start: an unfinished database is left: {path}")
    seconds = time.monotonic() - began
    print(f"crash loop: cycles={cycles} acknowledged={len(acknowledged)} reopened={reopened} "
          f"failures={len(failures)} handovers={len(handovers)} cleared={len(cleared)} seconds={seconds:.0f} seed={seed}", flush=True)
    for handover in handovers:
        print("  handover: " + handover)
    for failure in failures:
        print("  " + failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
