#!/usr/bin/env python3
"""End-to-end test of durable answers in the real window under Xvfb: a timeline change answered 200
over the HTTP API survives the app being killed with SIGKILL right after the answer (the app and
every process it started), for a few crash cycles.

usage: durable_e2e.py <zentu-desktop>   (inside xvfb-run with a session bus)
"""
import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from agent_bridge_e2e import main_clips, make_clip, ok, start  # noqa: E402
from e2e_support import descendants, http  # noqa: E402

CYCLES = 3


def crash(app):
    for p in descendants(app.proc.pid):
        try:
            os.kill(p, signal.SIGKILL)
        except ProcessLookupError:
            pass
    app.proc.wait()


def main():
    binary = sys.argv[1]
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    with tempfile.TemporaryDirectory(prefix="zentu-durable-e2e-", ignore_cleanup_errors=True) as work:
        folder = os.path.join(work, "素材")
        os.makedirs(folder)
        clip = os.path.join(folder, "clip.mp4")
        make_clip(clip)

        app, port = start(binary, work)
        ok(*http(port, "POST", "/api/local-media/authorize", {"path": folder}), "authorize")
        project = ok(*http(port, "POST", "/api/projects/create", {"name": "断电测试"}), "create")["id"]
        imported = ok(*http(port, "POST", "/api/media/import",
                            {"media": [{"id": "clip", "name": "clip.mp4", "tauriPath": clip}]}), "import")
        media_id = imported["idMap"]["clip"]
        crash(app)

        for cycle in range(1, CYCLES + 1):
            app, port = start(binary, work)
            ok(*http(port, "POST", "/api/projects/open", {"id": project}), "open")
            # One more clip each cycle, killed right after the answer.
            clips = [{"mediaId": media_id, "start": i * 0.5, "duration": 0.5} for i in range(cycle)]
            ok(*http(port, "POST", "/api/timeline/apply", {"clearTimeline": True, "timeline": {"main": clips}}), "apply")
            crash(app)

            app, port = start(binary, work)
            ok(*http(port, "POST", "/api/projects/open", {"id": project}), "reopen")
            snapshot = ok(*http(port, "GET", "/api/projects/snapshot"), "snapshot")
            assert len(main_clips(snapshot)) == cycle, (cycle, snapshot["timeline"])
            print(f"cycle {cycle}: the change answered before the kill is there")
            app.stop()
    print("durable e2e: ok")


if __name__ == "__main__":
    main()
