#!/usr/bin/env python3
"""Exports late in a long session in the real window under Xvfb: a mixed run of agent calls (imports
of clips, MP3, AAC and WAV sound, applies, playback, caption and narration passes that decode sound,
exports saved and validated, exports refused by the desktop and by the page, exports cancelled as
soon as they run and while frames are written), then ten exports in the same app lifetime.

The clips the exports render are the session's first import, read all session long through the
descriptors the shell handed the page: closed and reused by a later pick, a descriptor would have
those Files read another file's bytes (or none), on which the web view's sound decoder can hang.

Checked: every export of the ten is answered and saved whole (both clips' frames and sound); once
the calls are answered the web process holds no media element's pipeline (a sound file's import
reads its length with one, whose source, demuxer, queues and their threads stay until it lets go)
and at most the one live audio context of playback.

usage: export_stall_e2e.py <zentu-desktop>   (inside xvfb-run with a session bus)
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import agent_traffic as traffic  # noqa: E402
from e2e_support import TIMEOUT, App, McpClient, app_env, free_port, http, wait_page_bridge  # noqa: E402

ROUNDS = 3
EXPORTS = 10


def settled_census(pid, settled, what):
    """The web process's pipeline census once `settled(census)` holds (idle pool threads keep a
    pipeline's thread names for a while after it is torn down)."""
    deadline = time.monotonic() + TIMEOUT
    census = traffic.pipeline_census(pid)
    while not settled(census):
        if time.monotonic() > deadline:
            raise AssertionError(f"{what}: the web process still holds {census}")
        time.sleep(0.5)
        census = traffic.pipeline_census(pid)
    return census


def streams_of(path):
    """The file's streams as (kind, frames read) pairs."""
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_entries", "stream=codec_type,nb_read_frames",
                          "-of", "csv=p=0", path], capture_output=True, text=True).stdout
    return sorted((kind, int(frames) if kind == "video" else 0)
                  for kind, frames in (line.split(",") for line in out.split()))


def main():
    binary = os.path.abspath(sys.argv[1])
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    with tempfile.TemporaryDirectory(prefix="zentu-export-stall-", ignore_cleanup_errors=True) as work:
        folder = os.path.join(work, "素材")
        os.makedirs(folder)
        media = traffic.make_media(folder)
        port, mcp_port = free_port(), free_port()
        app = App(binary, app_env(work, port, mcp_port), echo_width=200)
        try:
            app.wait_line(lambda l: l.endswith(f"http://127.0.0.1:{port}/api/health"), "HTTP start")
            app.wait_line(lambda l: l.endswith(f"ws://127.0.0.1:{mcp_port}/mcp"), "MCP start")
            wait_page_bridge(port)
            pid = traffic.web_process(app.proc.pid)
            assert pid, "no web process"
            mcp = McpClient(mcp_port)
            mcp.request("initialize", {"protocolVersion": "2024-11-05", "capabilities": {},
                                       "clientInfo": {"name": "export-stall-e2e", "version": "1"}})
            # The clips the exports render are imported first: every later import picks more files.
            first = traffic.set_up(port, media)
            for round_ in range(ROUNDS):
                started = time.monotonic()
                traffic.mixed_round(port, mcp, media, work, round_)
                sys.stderr.write(f"mixed round {round_}: {time.monotonic() - started:.1f} s, "
                                 f"{traffic.pipeline_census(pid)}\n")
            # Three sound files imported per round, each read by a media element for its length.
            settled_census(pid, lambda c: c["media element"] == 0 and c["live audio context"] <= 1,
                           "after the mixed calls")

            # The project the exports render: both clips, the tone under them and a caption.
            traffic.arrange(port, first, 2)
            for index in range(EXPORTS):
                output = os.path.join(work, f"export{index}.mp4")
                started = time.monotonic()
                code, body = http(port, "POST", "/api/export", {"output": output, "quality": "low"}, timeout=300)
                took = time.monotonic() - started
                assert code == 200 and body.get("success") is True and body.get("saved") is True, (index, code, body)
                streams = streams_of(output)
                assert streams == [("audio", 0), ("video", 120)], (index, streams)
                census = traffic.pipeline_census(pid)
                sys.stderr.write(f"export {index}: {took:.1f} s, {streams}, {census}\n")
            settled_census(pid, lambda c: c["media element"] == 0 and c["live audio context"] <= 1,
                           "after the ten exports")
        finally:
            app.stop()
    print("export stall e2e: ok")


if __name__ == "__main__":
    main()
