#!/usr/bin/env python3
"""End-to-end test of the finishing moves in the real window under Xvfb: a three-clip project is
polished over MCP (`project_polish`: crossfades, background music ducked under the clips, then
validation), its mix and source audio are changed over HTTP, and the page's export of it is saved by the desktop.

usage: polish_e2e.py <zentu-desktop>   (inside xvfb-run with a session bus)
"""
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import TIMEOUT, App, McpClient, app_env, free_port, http, ok, wait_page_bridge  # noqa: E402


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True)


def make_media(folder):
    clips = []
    for i, freq in enumerate((440, 660, 880)):
        path = os.path.join(folder, f"clip{i}.mp4")
        ffmpeg("-f", "lavfi", "-i", f"testsrc=size=320x240:rate=30:duration=2", "-f", "lavfi",
               "-i", f"sine=frequency={freq}:duration=2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
               "-c:a", "aac", "-shortest", path)
        clips.append(path)
    music = os.path.join(folder, "配乐.m4a")
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=220:duration=3", "-c:a", "aac", music)
    return clips, music


def volumedetect(path):
    err = subprocess.run(["ffmpeg", "-hide_banner", "-i", path, "-af", "volumedetect", "-f", "null", "-"],
                         capture_output=True, text=True).stderr
    found = re.search(r"mean_volume: (-?[\d.]+) dB", err)
    return float(found.group(1)) if found else None


def run(binary, work):
    folder = os.path.join(work, "素材")
    os.makedirs(folder)
    clips, music = make_media(folder)
    http_port, mcp_port = free_port(), free_port()
    app = App(binary, app_env(work, http_port, mcp_port), echo_width=300)
    try:
        app.wait_line(lambda l: l.endswith(f"http://127.0.0.1:{http_port}/api/health"), "HTTP start")
        app.wait_line(lambda l: l.endswith(f"ws://127.0.0.1:{mcp_port}/mcp"), "MCP start")
        wait_page_bridge(http_port)
        ok(*http(http_port, "POST", "/api/local-media/authorize", {"path": folder}), "authorize")
        ok(*http(http_port, "POST", "/api/projects/create", {"name": "润色"}), "create")
        media = [{"id": f"c{i}", "name": os.path.basename(p), "tauriPath": p} for i, p in enumerate(clips)]
        media.append({"id": "bgm", "name": "配乐.m4a", "tauriPath": music})
        imported = ok(*http(http_port, "POST", "/api/media/import", {"media": media}), "import")
        assert imported["failed"] == [], imported
        ids = imported["idMap"]
        ok(*http(http_port, "POST", "/api/timeline/apply",
                 {"timeline": {"main": [{"mediaId": ids[f"c{i}"], "start": 2 * i, "duration": 2} for i in range(3)]}}), "apply")

        mcp = McpClient(mcp_port)
        mcp.request("initialize", {"protocolVersion": "2024-11-05", "capabilities": {},
                                   "clientInfo": {"name": "polish-e2e", "version": "1"}})
        result = mcp.tool("project_polish", {"bgmMediaId": ids["bgm"], "transitionDurationSeconds": 0.5})
        assert "isError" not in result, result
        polish = json.loads(result["content"][0]["text"])
        assert polish["ok"] is True, polish
        assert [(s["name"], s["status"]) for s in polish["steps"]] == [
            ("transitions_apply", "ok"), ("bgm_apply", "ok"), ("project_validate", "ok")], polish
        transitions, bgm = polish["transitions"], polish["bgm"]
        assert transitions["appliedCount"] == 2 and transitions["requestedDurationSeconds"] == 0.5, transitions
        # 2 + 1.5 + 1.5 s after the crossfades: the 3 s music loops as 3 + 2 s, ducked under the clips.
        assert bgm["insertedCount"] == 2 and bgm["duckingApplied"] is True and bgm["volumeDb"] == -18, bgm
        assert bgm["mediaId"] == ids["bgm"] and bgm["warnings"] == [], bgm

        snapshot = ok(*http(http_port, "GET", "/api/projects/snapshot"), "snapshot")
        main = [(round(c["startSeconds"], 3), round(c["durationSeconds"], 3)) for c in snapshot["timeline"]["main"]]
        assert main == [(0, 2), (1.5, 2), (3, 2)], main
        music_clips = [(round(c["startSeconds"], 3), round(c["durationSeconds"], 3), c["trackName"])
                       for c in snapshot["timeline"]["audio"]]
        # The decoded music may be a few milliseconds longer than 3 s (the encoder's padding).
        assert [(c[0] == 0 or abs(c[0] - 3) < 0.1, c[2]) for c in music_clips] == [(True, "AI BGM")] * 2, music_clips
        assert abs(music_clips[0][1] - 3) < 0.1 and abs(sum(c[1] for c in music_clips) - 5) < 0.002, music_clips
        assert snapshot["project"]["durationSeconds"] == 5, snapshot["project"]

        mixed = ok(*http(http_port, "POST", "/api/audio/mix",
                         {"updates": [{"track": "audio", "volumeDb": -12, "fadeOutSeconds": 0.5},
                                      {"mediaId": "nothing", "muted": True}]}), "mix")
        assert mixed["updatedCount"] == 2, mixed
        assert [s["reason"] for s in mixed["skipped"]] == ["no_matching_audio_or_video_element"], mixed
        assert ok(*http(http_port, "POST", "/api/mute-all"), "mute all") == {"updatedCount": 3}
        assert ok(*http(http_port, "POST", "/api/source-audio", {"enabled": True}), "source audio") == {
            "enabled": True, "updatedCount": 3}
        code, body = http(http_port, "POST", "/api/transitions/apply", {"type": "wipe"})
        assert code == 400 and "当前仅支持 crossfade 转场。" in json.dumps(body, ensure_ascii=False), (code, body)
        code, body = http(http_port, "POST", "/api/bgm/apply", {})
        assert code == 400 and "缺少 BGM 素材" in json.dumps(body, ensure_ascii=False), (code, body)

        # The page renders the whole timeline, crossfades and music included, and the desktop saves it.
        output = os.path.join(work, "润色.mp4")
        exported = ok(*http(http_port, "POST", "/api/export", {"output": output}, timeout=200), "export")
        assert exported["success"] is True and "exportMode" not in exported and exported["saved"] is True, exported
        probe = json.loads(subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "json",
                                           output], check=True, capture_output=True).stdout)
        assert abs(float(probe["format"]["duration"]) - 5) < 0.2, probe
        mean = volumedetect(output)
        assert mean is not None and mean > -40, mean
        # The MCP tool takes the same road and saves what the page rendered.
        tool_output = os.path.join(work, "工具导出.webm")
        result = mcp.tool("project_export", {"output": tool_output, "format": "webm", "quality": "low"})
        assert "isError" not in result, result
        saved = json.loads(result["content"][0]["text"])
        assert saved["success"] is True and saved["saved"] is True and saved["mimeType"] == "video/webm", {
            k: v for k, v in saved.items() if k != "bufferBase64"}
        assert os.path.getsize(tool_output) == saved["byteLength"], saved["byteLength"]
        refused = mcp.tool("project_export", {"output": tool_output, "fps": 1e9})
        assert refused.get("isError") is True, refused
        assert "fps must be a frame rate from 1 to 120" in refused["content"][0]["text"], refused
        # Music named by its path is found by that path among the project's media (imported by it
        # before), not imported a second time.
        again = ok(*http(http_port, "POST", "/api/bgm/apply", {"tauriPath": music, "timelineStart": 5, "duration": 1},
                         timeout=180), "bgm by path")
        assert again["insertedCount"] == 1 and again["mediaId"] == ids["bgm"], again
        assert [m["name"] for m in again["project"]["media"]].count("配乐.m4a") == 1, again
        print(f"polish: main {main}, music {music_clips}, export {probe['format']['duration']} s at {mean} dB mean")
    finally:
        app.stop()


def main():
    binary = sys.argv[1]
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    with tempfile.TemporaryDirectory(prefix="zentu-polish-e2e-", ignore_cleanup_errors=True) as work:
        run(binary, work)
    print("polish e2e: ok")


if __name__ == "__main__":
    main()
