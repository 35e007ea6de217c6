#!/usr/bin/env python3
"""End-to-end test of the page's agent bridge `zentuAI` in the real window under Xvfb, driven over
the HTTP API: the bridge publishes itself, a project is created, an import naming a missing file is
refused 404, a small video is imported from an authorized folder by `tauriPath`, a two-clip timeline and a caption are applied and read back in the snapshot, and the page
renders MP4 and WebM exports with sound that the desktop saves to files; runaway or mistyped input
is refused with 400 and changes nothing; while an import from an address the test holds open runs,
a snapshot, the projects list and projectId refusals are answered beside it; a voice-over rendered
again to the same path is imported as what it now is, and refused once deleted; after a restart of the
app the project is still stored and opens with its media and clips, while an unknown id answers 404.

usage: agent_bridge_e2e.py <zentu-desktop>   (inside xvfb-run with a session bus)
"""
import json
import os
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import TIMEOUT, App, app_env, free_port, http, ok, switch_project, wait_status  # noqa: E402

PROJECT_NAME = "端到端剪辑"


def make_clip(path):
    subprocess.run(
        ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=2",
         "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
         "-c:a", "aac", "-shortest", path],
        check=True)


def start(binary, work):
    http_port, mcp_port = free_port(), free_port()
    app = App(binary, app_env(work, http_port, mcp_port))
    app.wait_line(lambda l: l.endswith(f"http://127.0.0.1:{http_port}/api/health"), "HTTP start")
    # The engine reports the page's status once injected; the page's own bridge says "ready".
    wait_status(http_port, lambda s: isinstance(s["frontend_status"], dict)
                and s["frontend_status"].get("bridgeStatus") == "ready"
                and s["frontend_status"].get("hasZentuAI") is True, "the page bridge ready")
    return app, http_port


def main_clips(snapshot):
    return [(c["mediaId"], round(c["startSeconds"], 3), round(c["durationSeconds"], 3), round(c["sourceStartSeconds"], 3))
            for c in snapshot["timeline"]["main"]]


def first_run(binary, work, clip):
    app, port = start(binary, work)
    try:
        ok(*http(port, "POST", "/api/local-media/authorize", {"path": os.path.dirname(clip)}), "authorize")
        created = switch_project(port, "/api/projects/create", {"name": PROJECT_NAME}, "create")
        assert created["name"] == PROJECT_NAME and created["isCurrent"] is True and "bridgeMode" not in created, created

        # A path naming no file refuses the whole import, before anything of it is read or added.
        code, refused = http(port, "POST", "/api/media/import",
                             {"media": [{"id": "clip", "name": "clip.mp4", "tauriPath": clip},
                                        {"id": "gone", "name": "gone.mp4", "tauriPath": "/nonexistent/gone.mp4"}]})
        assert code == 404 and refused["bridgeResult"]["code"] == "file_not_found", (code, refused)
        assert "media file not found: /nonexistent/gone.mp4" in refused["error"], refused
        assert ok(*http(port, "GET", "/api/projects/snapshot"), "snapshot after the refusal")["media"] == []
        imported = ok(*http(port, "POST", "/api/media/import", {"media": [{"id": "clip", "name": "clip.mp4", "tauriPath": clip}]}),
                      "import")
        media_id = imported["idMap"]["clip"]
        assert [i["tempId"] for i in imported["imported"]] == ["clip"], imported
        item = imported["imported"][0]
        assert item["type"] == "video" and item["sourceType"] == "tauriPath", item
        # The source records the file as it was read: its size and modification time.
        source = item["source"]
        assert {k: source[k] for k in ("type", "path", "size")} == {"type": "tauriPath", "path": clip, "size": os.path.getsize(clip)}, item
        assert abs(source["modifiedMs"] - os.stat(clip).st_mtime_ns / 1e6) < 0.01, item
        assert abs(item["durationSeconds"] - 2) < 0.2 and item["width"] == 320 and item["height"] == 240, item
        assert imported["failed"] == [], imported

        applied = ok(*http(port, "POST", "/api/timeline/apply",
                           {"timeline": {"main": [{"mediaId": media_id, "duration": 1},
                                                  {"mediaId": media_id, "start": 1, "sourceStart": 0.5, "duration": 1},
                                                  {"mediaId": "unknown"}]}}),
                     "apply")
        assert applied == {"insertedMainCount": 2, "insertedAudioCount": 0, "missingMediaIds": ["unknown"],
                           "skippedClips": [{"track": "main", "index": 2, "mediaId": "unknown", "reason": "media_not_found"}]}, applied

        snapshot = ok(*http(port, "GET", "/api/projects/snapshot"), "snapshot")
        assert snapshot["project"]["id"] == created["id"] and snapshot["project"]["durationSeconds"] == 2, snapshot
        assert main_clips(snapshot) == [(media_id, 0, 1, 0), (media_id, 1, 1, 0.5)], snapshot
        assert [m["id"] for m in snapshot["media"]] == [media_id], snapshot
        validation = ok(*http(port, "GET", "/api/projects/validate"), "validate")
        assert validation["mainTrackCount"] == 2 and validation["visualCoverageRatio"] == 1, validation

        captioned = ok(*http(port, "POST", "/api/project/apply",
                             {"captions": [{"text": "端到端字幕", "start": 0, "duration": 2}]}), "captions")
        print("captions:", json.dumps(captioned, ensure_ascii=False)[:300])

        # The page renders the export itself (every track, the caption and the sound) and the
        # desktop saves the bytes it hands back; the local ffmpeg export is only the fallback road.
        output = os.path.join(work, "导出.mp4")
        exported = ok(*http(port, "POST", "/api/export", {"output": output}, timeout=200), "export")
        assert "exportMode" not in exported and "bridgeExportFallbackReason" not in exported, exported
        assert exported["success"] is True and exported["downloaded"] is False, exported
        assert exported["mimeType"] == "video/mp4" and exported["filename"] == f"{PROJECT_NAME}.mp4", exported
        assert exported["saved"] is True and exported["file"] == exported["savedFile"] == output, exported
        assert os.path.getsize(output) == exported["byteLength"] > 0, exported
        probe = json.loads(subprocess.run(
            ["ffprobe", "-v", "error", "-show_entries", "format=duration:stream=codec_type,codec_name",
             "-of", "json", output], check=True, capture_output=True).stdout)
        assert sorted((st["codec_type"], st["codec_name"]) for st in probe["streams"]) == [("audio", "aac"), ("video", "h264")], probe
        assert abs(float(probe["format"]["duration"]) - 2) < 0.1, probe
        # The clip's 440 Hz tone (-18 dBFS) is in the page's mix, not silence.
        loudness = subprocess.run(["ffmpeg", "-v", "info", "-i", output, "-map", "0:a", "-af", "volumedetect", "-f", "null", "-"],
                                  capture_output=True, text=True).stderr
        peak = float(loudness.split("max_volume:")[1].split("dB")[0])
        assert -21 < peak < -15, loudness
        # WebM with its Opus sound, the format and quality in any letter case.
        webm = os.path.join(work, "导出.webm")
        exported = ok(*http(port, "POST", "/api/export", {"output": webm, "format": "WebM", "quality": "LOW"}, timeout=200), "webm")
        assert exported["mimeType"] == "video/webm" and os.path.getsize(webm) == exported["byteLength"], exported
        probe = json.loads(subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "json", webm],
                                          check=True, capture_output=True).stdout)
        assert sorted(st["codec_name"] for st in probe["streams"]) == ["opus", "vp9"], probe
        code, refused = http(port, "POST", "/api/export", {"output": webm, "format": "avi"})
        assert "Unsupported export format: avi" in json.dumps(refused, ensure_ascii=False), (code, refused)
        # Runaway input is refused before any change, naming the field and its range.
        code, refused = http(port, "POST", "/api/export", {"output": webm, "fps": 100000})
        assert code == 400 and refused["error"].startswith("fps must be a frame rate from 1 to 120"), (code, refused)
        before = ok(*http(port, "GET", "/api/projects/snapshot"), "snapshot before refusals")
        far_srt = "1\n00:00:01,000 --> 00:00:02,000\nok\n\n2\n99999999:00:00,000 --> 99999999:00:01,000\nfar"
        for route, body, text in [
                ("/api/timeline/apply", {"canvasSize": {"width": 100000, "height": 1e6}}, "canvasSize.width must be an even whole number"),
                ("/api/timeline/apply", {"canvasSize": {"width": 721, "height": 1280}}, "canvasSize.width must be an even whole number"),
                ("/api/timeline/apply", {"timeline": {"main": [{"mediaId": media_id, "start": 1e12}]}}, "timeline.main[0].start must be a finite number"),
                ("/api/timeline/apply", {"timeline": {"main": [{"mediaId": media_id, "volumeDb": 1e12}]}},
                 "timeline.main[0].volumeDb must be a gain in dB from -60 to 20"),
                ("/api/timeline/apply", {"timeline": "clips"}, "timeline must be an object with main and audio clip lists"),
                ("/api/media/import", {"media": "clip.mp4"}, "importMedia media must be a list of media items"),
                ("/api/subtitle/import", {"srtText": far_srt}, "importSrt srtText cue 2 startTime must be a finite number of seconds, at most 86400"),
                ("/api/transitions/apply", {"durationSeconds": 999}, "durationSeconds must be a crossfade length from 0.05 to 2 seconds"),
                ("/api/audio/mix", {"updates": [{"mediaId": media_id, "volumeDb": 1000}]}, "updates[0].volumeDb must be a gain in dB from -60 to 20"),
                ("/api/bridge", {"method": "dropAll"}, "未知 Bridge 方法: dropAll"),
                ("/api/ai-editing/workflow", {"goal": "  "}, "runAiEditingWorkflow requires a non-empty goal."),
        ]:
            code, refused = http(port, "POST", route, body)
            assert code == 400 and text in refused["error"], (route, code, refused)
        after = ok(*http(port, "GET", "/api/projects/snapshot"), "snapshot after refusals")
        assert after["project"] == before["project"] and main_clips(after) == main_clips(before), after
        assert after["timeline"]["overlay"] == before["timeline"]["overlay"] and after["media"] == before["media"], after
        # The save manager stores the edit after its quiet period; wait until the stored list shows it.
        deadline = time.monotonic() + TIMEOUT
        while True:
            projects = ok(*http(port, "GET", "/api/projects"), "list")
            mine = [p for p in projects if p["id"] == created["id"]]
            if mine and mine[0]["durationSeconds"] == 2:
                break
            assert time.monotonic() < deadline, projects
            time.sleep(0.5)
        print(f"first run: project {created['id']} with {len(snapshot['timeline']['main'])} clips")
        reads_beside_a_held_import(port, clip, created["id"])
        a_path_is_what_is_on_disk(port, os.path.dirname(clip))
        return created["id"], media_id
    finally:
        app.stop()


def held_clip_server(clip):
    """Serves the clip at any path, but only once `release` is set; `arrived` is set when the page
    has asked for it."""
    arrived, release = threading.Event(), threading.Event()
    with open(clip, "rb") as f:
        data = f.read()

    class Held(BaseHTTPRequestHandler):
        def do_GET(self):
            arrived.set()
            release.wait(TIMEOUT * 4)
            self.send_response(200)
            self.send_header("Content-Type", "video/mp4")
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Access-Control-Allow-Origin", "*")
            self.end_headers()
            self.wfile.write(data)

        def log_message(self, *args):
            pass

    server = ThreadingHTTPServer(("127.0.0.1", 0), Held)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, arrived, release


def reads_beside_a_held_import(port, clip, earlier_project):
    """An import whose clip the test's server holds back is a write that runs until the test lets
    it end: meanwhile reads and projectId refusals are answered, without waiting for it."""
    server, arrived, release = held_clip_server(clip)
    answers = {}
    try:
        project = switch_project(port, "/api/projects/create", {"name": "读写并行"}, "create")["id"]
        url = f"http://127.0.0.1:{server.server_port}/held.mp4"
        importing = threading.Thread(target=lambda: answers.update(imported=http(
            port, "POST", "/api/media/import", {"projectId": project, "media": [{"id": "held", "name": "held.mp4", "url": url}]},
            timeout=200)))
        importing.start()
        assert arrived.wait(TIMEOUT), "the page never asked for the held clip"
        snapshot = ok(*http(port, "GET", f"/api/projects/snapshot?projectId={project}"), "snapshot beside the import")
        assert snapshot["project"]["id"] == project and snapshot["media"] == [], snapshot
        listed = ok(*http(port, "GET", "/api/projects"), "list beside the import")
        assert {project, earlier_project} <= {p["id"] for p in listed}, listed
        for verb, path, body in [("POST", "/api/timeline/apply", {"projectId": earlier_project, "timeline": {"main": []}}),
                                 ("GET", f"/api/projects/validate?projectId={earlier_project}", None)]:
            code, refused = http(port, verb, path, body)
            assert code == 409 and refused["bridgeResult"]["code"] == "project_mismatch", (path, code, refused)
        assert importing.is_alive() and "imported" not in answers, answers
    finally:
        release.set()
    importing.join(TIMEOUT * 4)
    server.shutdown()
    imported = ok(*answers["imported"], "held import")
    assert [i["tempId"] for i in imported["imported"]] == ["held"] and imported["failed"] == [], imported
    after = ok(*http(port, "GET", "/api/projects/snapshot"), "snapshot after the import")
    assert [m["id"] for m in after["media"]] == [imported["idMap"]["held"]], after
    print("held import: snapshot, list and two refusals answered while it ran")


def a_path_is_what_is_on_disk(port, folder):
    """A voice-over rendered again to the same path is imported as what it now is; unchanged, the
    project's medium of it is used again; deleted, the call is refused file_not_found."""
    switch_project(port, "/api/projects/create", {"name": "配音重录"}, "create")
    voice = os.path.join(folder, "voice.wav")

    def render(seconds):
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"sine=frequency=220:duration={seconds}", voice], check=True)

    def send():
        answer = ok(*http(port, "POST", "/api/media/import", {"media": [{"id": "vo", "name": "voice.wav", "tauriPath": voice}]}), "voice")
        return answer["idMap"]["vo"], answer["imported"][0]["durationSeconds"]

    render(1)
    first, seconds = send()
    assert abs(seconds - 1) < 0.1, seconds
    assert send()[0] == first
    render(3)
    second, seconds = send()
    assert second != first and abs(seconds - 3) < 0.1, (first, second, seconds)
    music = ok(*http(port, "POST", "/api/bgm/apply", {"tauriPath": voice, "duration": 3, "loop": False}), "music")
    assert music["mediaId"] == second, music
    os.remove(voice)
    for route, body in [("/api/media/import", {"media": [{"name": "voice.wav", "tauriPath": voice}]}), ("/api/bgm/apply", {"tauriPath": voice})]:
        code, refused = http(port, "POST", route, body)
        assert code == 404 and refused["bridgeResult"]["code"] == "file_not_found" and voice in refused["error"], (route, code, refused)
    media = ok(*http(port, "GET", "/api/projects/snapshot"), "snapshot")["media"]
    assert sorted(m["id"] for m in media) == sorted([first, second]), media
    print("voice-over at one path: unchanged reused, rendered again imported anew, deleted refused")


def second_run(binary, work, project_id, media_id):
    app, port = start(binary, work)
    try:
        projects = ok(*http(port, "GET", "/api/projects"), "list")
        assert any(p["id"] == project_id and p["name"] == PROJECT_NAME for p in projects), projects
        opened = switch_project(port, "/api/projects/open", {"id": project_id}, "open")
        assert opened["id"] == project_id and opened["isCurrent"] is True, opened
        snapshot = ok(*http(port, "GET", "/api/projects/snapshot"), "snapshot")
        assert main_clips(snapshot) == [(media_id, 0, 1, 0), (media_id, 1, 1, 0.5)], snapshot
        assert [(m["id"], m["source"]["type"]) for m in snapshot["media"]] == [(media_id, "tauriPath")], snapshot
        code, missing = http(port, "POST", "/api/projects/open", {"id": "no-such-project"})
        assert code == 404 and missing["error"].endswith("Project with id no-such-project not found"), (code, missing)
        assert ok(*http(port, "GET", "/api/projects/current"), "current")["id"] == project_id
        print("second run: project reopened with its media and clips")
    finally:
        app.stop()


def main():
    binary = sys.argv[1]
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    with tempfile.TemporaryDirectory(prefix="zentu-agent-bridge-e2e-", ignore_cleanup_errors=True) as work:
        folder = os.path.join(work, "素材")
        os.makedirs(folder)
        clip = os.path.join(folder, "clip.mp4")
        make_clip(clip)
        project_id, media_id = first_run(binary, work, clip)
        second_run(binary, work, project_id, media_id)
    print("agent bridge e2e: ok")


if __name__ == "__main__":
    main()
