#!/usr/bin/env python3
"""End-to-end test of what the finishing moves sound and look like in the exported file, in the real
window under Xvfb.

A rough cut of picture, a spoken clip (a 1 kHz tone) and, under all of it, the music (a 440 Hz tone)
laid as the cut's stand-in sound at 0 dB, the way the folder workflow lays it, is polished over MCP
(crossfades, then the same music file, named by its path and so imported again, as background music
at -18 dB ducked to -24 dB under the speech), exported by the page and measured with ffmpeg band by
band: the music sits at the gains polish asked for beside and under the speech, the speech keeps its
own level, only one copy of the music plays, and the picture ends where the sound ends (no black tail
under the music). The export names where the picture stands still on purpose (the photos), and its
validation given those stretches reports no frozen picture there.

usage: mix_levels_e2e.py <zentu-desktop>   (inside xvfb-run with a session bus)
"""
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import App, McpClient, app_env, free_port, http, ok, wait_page_bridge  # noqa: E402

MUSIC_HZ, SPEECH_HZ = 440, 1000


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True)


def band_level(path, hz, start, length):
    """Mean level (dB) of one tone's band over start..start+length s: two band-pass passes keep the
    other tone 45 dB down."""
    band = f"bandpass=f={hz}:width_type=h:w=60"
    err = subprocess.run(["ffmpeg", "-hide_banner", "-ss", str(start), "-t", str(length), "-i", path, "-vn",
                          "-af", f"{band},{band},volumedetect", "-f", "null", "-"],
                         capture_output=True, text=True).stderr
    found = re.search(r"mean_volume: (-?[\d.]+) dB", err)
    assert found, err[-800:]
    return float(found.group(1))


def make_media(folder):
    picture = os.path.join(folder, "画面.png")
    ffmpeg("-f", "lavfi", "-i", "testsrc=size=320x240:rate=1", "-frames:v", "1", picture)
    speech = os.path.join(folder, "口播.mp4")
    ffmpeg("-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=3", "-f", "lavfi",
           "-i", f"sine=frequency={SPEECH_HZ}:duration=3", "-c:v", "libx264", "-pix_fmt", "yuv420p",
           "-c:a", "aac", "-b:a", "192k", "-shortest", speech)
    music = os.path.join(folder, "配乐.wav")
    ffmpeg("-f", "lavfi", "-i", f"sine=frequency={MUSIC_HZ}:duration=12", music)
    return picture, speech, music


def run(binary, work):
    folder = os.path.join(work, "素材")
    os.makedirs(folder)
    picture, speech, music = make_media(folder)
    http_port, mcp_port = free_port(), free_port()
    app = App(binary, app_env(work, http_port, mcp_port), echo_width=300)
    try:
        app.wait_line(lambda l: l.endswith(f"http://127.0.0.1:{http_port}/api/health"), "HTTP start")
        app.wait_line(lambda l: l.endswith(f"ws://127.0.0.1:{mcp_port}/mcp"), "MCP start")
        wait_page_bridge(http_port)
        ok(*http(http_port, "POST", "/api/local-media/authorize", {"path": folder}), "authorize")
        ok(*http(http_port, "POST", "/api/projects/create", {"name": "混音电平"}), "create")
        media = [{"id": "pic", "name": "画面.png", "tauriPath": picture},
                 {"id": "talk", "name": "口播.mp4", "tauriPath": speech},
                 {"id": "song", "name": "配乐.wav", "tauriPath": music}]
        imported = ok(*http(http_port, "POST", "/api/media/import", {"media": media}), "import")
        assert imported["failed"] == [], imported
        ids = imported["idMap"]
        # Picture 0–2 s, speech 2–5 s, picture 5–8 s; the music under all of it at 0 dB.
        ok(*http(http_port, "POST", "/api/timeline/apply", {
            "canvasSize": {"width": 320, "height": 240},
            "timeline": {"main": [{"mediaId": ids["pic"], "start": 0, "duration": 2},
                                  {"mediaId": ids["talk"], "start": 2, "duration": 3},
                                  {"mediaId": ids["pic"], "start": 5, "duration": 3}],
                         "audio": [{"mediaId": ids["song"], "start": 0, "duration": 8, "volumeDb": 0}]}}), "apply")

        mcp = McpClient(mcp_port)
        mcp.request("initialize", {"protocolVersion": "2024-11-05", "capabilities": {},
                                   "clientInfo": {"name": "mix-levels-e2e", "version": "1"}})
        # An agent names the music by its file, as it found it in the folder: the page finds the medium it
        # already holds from that file and lays it again, rather than storing a second copy.
        result = mcp.tool("project_polish", {"bgm": {"tauriPath": music}, "transitionDurationSeconds": 0.5})
        assert "isError" not in result, result
        polish = json.loads(result["content"][0]["text"])
        bgm = polish["bgm"]
        assert bgm["duckingApplied"] is True and bgm["volumeDb"] == -18 and bgm["mediaId"] == ids["song"], bgm
        assert not [w for w in polish["validation"]["warnings"] if "same source file" in w], polish["validation"]

        snapshot = ok(*http(http_port, "GET", "/api/projects/snapshot"), "snapshot")
        main = [(round(c["startSeconds"], 3), round(c["durationSeconds"], 3)) for c in snapshot["timeline"]["main"]]
        assert main == [(0, 2), (1.5, 3), (4, 3)], main
        sound = [(round(c["startSeconds"], 3), round(c["durationSeconds"], 3)) for c in snapshot["timeline"]["audio"]]
        # One copy of the music, and it ends where the picture ends.
        assert sound == [(0, 7)], sound
        assert snapshot["project"]["durationSeconds"] == 7, snapshot["project"]

        output = os.path.join(work, "混音.mp4")
        exported = ok(*http(http_port, "POST", "/api/export", {"output": output}, timeout=200), "export")
        assert exported["success"] is True and exported["saved"] is True, exported
        validated = ok(*http(http_port, "POST", "/api/export/validate", {"file": output, "extractReviewFrames": False}),
                       "validate")
        codes = [w["code"] for w in validated["validation"]["warnings"]]
        assert "black_frames" not in codes, validated["validation"]["warnings"]
        assert abs(validated["validation"]["durationSeconds"] - 7) < 0.15, validated["validation"]
        # The photo after the speech (4.5–7 s) stands still on purpose: named by the export, it is no freeze.
        stills = exported["stillSpans"]
        assert [[round(s["startSeconds"], 2), round(s["endSeconds"], 2)] for s in stills] == [[0, 1.5], [4.5, 7]], stills
        planned = ok(*http(http_port, "POST", "/api/export/validate",
                           {"file": output, "extractReviewFrames": False, "stillSpans": stills}), "validate with stills")
        assert "frozen_frames" not in [w["code"] for w in planned["validation"]["warnings"]], planned["validation"]
        assert planned["picture"]["frozenSegments"] == [], planned["picture"]

        # Levels: the source tones measured the same way are the reference.
        music_src = band_level(music, MUSIC_HZ, 2, 2)
        speech_src = band_level(speech, SPEECH_HZ, 0.5, 2)
        beside = band_level(output, MUSIC_HZ, 4.9, 1)   # after the duck's ramp, before the fade-out
        under = band_level(output, MUSIC_HZ, 2.0, 2)    # speech runs 1.5–4.5 s
        voice = band_level(output, SPEECH_HZ, 2.0, 2)
        print(f"mix levels: music source {music_src} dB, beside speech {beside} dB (asked {music_src - 18}), "
              f"under speech {under} dB (asked {music_src - 24}); speech source {speech_src} dB, in the export {voice} dB")
        assert abs(beside - (music_src - 18)) <= 1.5, (beside, music_src)
        assert abs(under - (music_src - 24)) <= 1.5, (under, music_src)
        assert abs(voice - speech_src) <= 1.5, (voice, speech_src)
    finally:
        app.stop()


def main():
    binary = sys.argv[1]
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    with tempfile.TemporaryDirectory(prefix="zentu-mix-e2e-", ignore_cleanup_errors=True) as work:
        run(binary, work)
    print("mix levels e2e: ok")


if __name__ == "__main__":
    main()
