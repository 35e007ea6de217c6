#!/usr/bin/env python3
"""End-to-end test of timeline sound in the real window under Xvfb.

An agent creates a project over the HTTP API, imports a six-second tone from an authorized folder,
puts it on an audio track and presses play; the page script (audio_page.js) sees the editor's audio
manager start buffer sources on a running AudioContext, the first at the audio clock it was reckoned
from (however late the sound was decoded), and, a second of sound after that first start, about a
second of sound queued ahead and the player clock moving.

usage: audio_e2e.py <zentu-desktop> <audio_page.js>   (inside xvfb-run with a session bus)
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import App, app_env, free_port, http, ok, wait_page_bridge  # noqa: E402

HOOK = "zentu-test-hook: "


def main():
    binary, script = sys.argv[1], sys.argv[2]
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    with tempfile.TemporaryDirectory(prefix="zentu-audio-e2e-", ignore_cleanup_errors=True) as work:
        media = os.path.join(work, "media")
        os.makedirs(media)
        tone = os.path.join(media, "tone.wav")
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=6", tone], check=True)
        http_port, mcp_port = free_port(), free_port()
        app = App(binary, app_env(work, http_port, mcp_port, ZENTU_TEST_PAGE_SCRIPT=script), echo_width=300)
        try:
            app.wait_line(lambda l: l.endswith(f"http://127.0.0.1:{http_port}/api/health"), "HTTP start")
            wait_page_bridge(http_port)
            ok(*http(http_port, "POST", "/api/local-media/authorize", {"path": media}), "authorize")
            ok(*http(http_port, "POST", "/api/projects/create", {"name": "声音端到端"}), "create")
            imported = ok(*http(http_port, "POST", "/api/media/import",
                                {"media": [{"id": "tone", "name": "tone.wav", "tauriPath": tone}]}), "import")
            tone_id = imported["idMap"]["tone"]
            applied = ok(*http(http_port, "POST", "/api/timeline/apply",
                               {"timeline": {"audio": [{"mediaId": tone_id, "duration": 6}]}}), "apply")
            assert applied["insertedAudioCount"] == 1, applied
            ok(*http(http_port, "POST", "/api/player/play"), "play")

            def report(line):
                return line.startswith(HOOK) and not json.loads(line[len(HOOK):]).get("again")

            result = json.loads(app.wait_line(report, "from the page script")[len(HOOK):])
        finally:
            app.stop()
        print("audio e2e:", json.dumps(result))
        assert "error" not in result, result
        assert result["contextState"] == "running", result
        assert result["sources"] >= 2, result
        # The first buffer is scheduled for (about) the audio clock the page read. Buffers are queued
        # while the last one starts less than a second ahead of that clock: at least a second of sound
        # lies ahead, and never the whole six seconds at once.
        assert -0.05 <= result["firstWhen"] <= 0.5, result
        assert 0.9 <= result["queuedSeconds"] <= 4.0, result
        assert result["contextSeconds"] > 0.5, result
        assert result["playerSecondsAfter"] - result["playedFrom"] > 0.5, result
    print("audio e2e: ok")


if __name__ == "__main__":
    main()
