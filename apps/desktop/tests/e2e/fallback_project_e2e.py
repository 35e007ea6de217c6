#!/usr/bin/env python3
"""What the engine's fallback bridge acknowledges opens whole in the editor, in the real window.

1. The window shows a document of the app without the editor's scripts (a route's data file), so no
   editor ever attaches to the page's bridge front and the fallback serves once the hold has
   passed: an agent creates a project, imports a clip and a tone by path without their lengths and
   applies a timeline of both with durations; all answers come from the fallback.
2. After a restart (the folder authorized again, as an agent does in a new run) the editor opens
   the project: its media library holds both files under the ids the fallback gave them, the clips
   keep their source lengths, and the page's own export has picture and sound.

usage: fallback_project_e2e.py <zentu-desktop> <probe_page.js>   (inside xvfb-run with a session bus)
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import App, PageProbe, app_env, free_port, http, ok, wait_page_bridge, wait_status  # noqa: E402

# A file of the app's own origin that runs none of the editor's scripts: the shell's start scripts
# and the engine run in it, the page's runtime does not.
BARE_DOCUMENT = "zentu://localhost/projects/index.txt"


def make_media(folder):
    clip, tone = os.path.join(folder, "clip.mp4"), os.path.join(folder, "tone.wav")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=3",
                    "-c:v", "libx264", "-pix_fmt", "yuv420p", clip], check=True)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=3", tone], check=True)
    return clip, tone


def start(binary, work, hook=None):
    http_port, mcp_port = free_port(), free_port()
    extra = {"ZENTU_TEST_PAGE_SCRIPT": hook} if hook else {}
    app = App(binary, app_env(work, http_port, mcp_port, **extra), echo_width=200)
    app.wait_line(lambda l: l.endswith(f"http://127.0.0.1:{http_port}/api/health"), "HTTP start")
    return app, http_port


def fallback_run(binary, work, media, clip, tone, page_script):
    probe = PageProbe()
    hook = probe.hook_file(work, page_script)
    app, port = start(binary, work, hook)
    try:
        wait_page_bridge(port)
        probe.ask(f"void (location.href = {json.dumps(BARE_DOCUMENT)})")
        wait_status(port, lambda s: isinstance(s["frontend_status"], dict)
                    and s["frontend_status"].get("href") == BARE_DOCUMENT, "the bare document's engine reporting")
        ok(*http(port, "POST", "/api/local-media/authorize", {"path": media}), "authorize")
        # Answered by the fallback once the hold (10 s) has passed.
        created = ok(*http(port, "POST", "/api/projects/create", {"name": "后备桥项目"}, timeout=60), "create")
        assert created.get("bridgeMode") == "fallback_indexeddb", created
        # The fallback keeps media by reference and reads no lengths: the clip's comes with it (as an
        # agent that listed the folder knows it), the tone's does not.
        imported = ok(*http(port, "POST", "/api/media/import", {"projectId": created["id"], "media": [
            {"id": "clip", "tauriPath": clip, "durationSeconds": 3}, {"id": "tone", "tauriPath": tone}]}), "import")
        assert imported.get("bridgeMode") == "fallback_indexeddb" and imported["failed"] == [], imported
        assert [i["durationSeconds"] for i in imported["imported"]] == [3, 0], imported
        ids = imported["idMap"]
        # A clip starting inside a medium whose length is not known is refused, saying why; nothing is written.
        code, body = http(port, "POST", "/api/timeline/apply", {"projectId": created["id"], "timeline": {
            "audio": [{"mediaId": ids["tone"], "sourceStart": 1, "duration": 1}]}})
        assert code == 400 and body["bridgeResult"]["code"] == "invalid_argument" and "not known yet" in body["error"], (code, body)
        applied = ok(*http(port, "POST", "/api/timeline/apply", {"projectId": created["id"], "timeline": {
            "main": [{"mediaId": ids["clip"], "duration": 2}, {"mediaId": ids["clip"], "start": 2, "sourceStart": 1, "duration": 1}],
            "audio": [{"mediaId": ids["tone"], "duration": 3}]}}), "apply")
        assert applied["bridgeMode"] == "fallback_indexeddb", applied
        assert (applied["insertedMainCount"], applied["insertedAudioCount"], applied["skippedClips"]) == (2, 1, []), applied
        status = ok(*http(port, "GET", "/api/bridge/status"), "status")["bridge"]["frontend_status"]
        assert status["bridgeStatus"] == "fallback_indexeddb_ready", status
        return created["id"], ids
    finally:
        app.stop()
        probe.close()


def editor_run(binary, work, media, project_id, ids):
    app, port = start(binary, work)
    try:
        wait_page_bridge(port)
        ok(*http(port, "POST", "/api/local-media/authorize", {"path": media}), "authorize again")
        opened = ok(*http(port, "POST", "/api/projects/open", {"id": project_id}), "open")
        assert opened["id"] == project_id and "bridgeMode" not in opened, opened
        snapshot = ok(*http(port, "GET", f"/api/projects/snapshot?projectId={project_id}"), "snapshot")
        held = {m["id"]: m for m in snapshot["media"]}
        assert set(held) == {ids["clip"], ids["tone"]}, snapshot["media"]
        assert abs(held[ids["clip"]]["durationSeconds"] - 3) < 0.2 and held[ids["clip"]]["width"] == 320, held
        assert held[ids["tone"]]["type"] == "audio", held
        clips = [(c["mediaId"], round(c["startSeconds"], 3), round(c["durationSeconds"], 3), round(c["sourceStartSeconds"], 3),
                  round(c["sourceEndSeconds"], 3)) for c in snapshot["timeline"]["main"]]
        assert clips == [(ids["clip"], 0, 2, 0, 2), (ids["clip"], 2, 1, 1, 2)], snapshot["timeline"]["main"]
        validation = ok(*http(port, "GET", f"/api/projects/validate?projectId={project_id}"), "validate")
        assert validation["missingMedia"] == [] and validation["visualCoverageRatio"] == 1, validation

        output = os.path.join(work, "后备桥项目.mp4")
        exported = ok(*http(port, "POST", "/api/export", {"projectId": project_id, "output": output}, timeout=200), "export")
        assert exported["success"] is True and "exportMode" not in exported, exported
        streams = json.loads(subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "json", output],
                                            check=True, capture_output=True).stdout)["streams"]
        assert sorted(s["codec_type"] for s in streams) == ["audio", "video"], streams
        # The picture is the test pattern, not black, and the sound is the tone, not silence.
        report = subprocess.run(["ffmpeg", "-v", "info", "-i", output, "-vf", "blackdetect=d=0.1:pix_th=0.1", "-af", "volumedetect",
                                 "-f", "null", "-"], capture_output=True, text=True).stderr
        assert "black_start" not in report, report
        peak = float(report.split("max_volume:")[1].split("dB")[0])
        assert peak > -40, report
        print(f"fallback project {project_id}: opened with its media, exported with picture and sound")
    finally:
        app.stop()


def main():
    binary, page_script = sys.argv[1], sys.argv[2]
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    with tempfile.TemporaryDirectory(prefix="zentu-fallback-e2e-", ignore_cleanup_errors=True) as work:
        media = os.path.join(work, "media")
        os.makedirs(media)
        clip, tone = make_media(media)
        project_id, ids = fallback_run(binary, work, media, clip, tone, page_script)
        editor_run(binary, work, media, project_id, ids)
    print("fallback project e2e: ok")


if __name__ == "__main__":
    main()
