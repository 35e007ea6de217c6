#!/usr/bin/env python3
"""The bounds of what agents send, in the real window under Xvfb, with the project open in the editor
as a person opened it (by its card):
- an export of the empty project answers 409 `project_empty` over HTTP (and `isError` over MCP) and
  writes no file;
- arguments that are not an object, and clips starting before 0 s or before their source's start,
  are refused (400 `invalid_argument`, MCP `isError`) and leave the timeline as it was;
- an SRT of 19,999 cues stacked in its first 10 s is refused at once, naming the list and its bound,
  and the web process (the app's WebKitWebProcess child) grows by less than 1 GB meanwhile; nine
  cues over one another are refused over MCP;
- music looped from a 1.1 ms slice over 50 s is refused at once (400 / `isError` naming the duration,
  the slice and the bound), as are fades beyond 24 h or that are no number, with the project as it
  was, while a 12 s song under a 30 s cut still makes three clips;
- a source range outside its medium is refused (400 naming the field, the value and the medium's
  length over HTTP, `isError` over MCP), and music imported by path for a call refused once it is
  read (a start past its end, a slice of 1 ms or less, a loop over the bound) leaves the media list
  and the timeline as they were;
- a project name of 1.9 MB or holding NUL or a line break, and a caption without words, are refused
  and store nothing;
- an export, a validation report, review frames' folder or a review loop aimed at a destination that
  cannot be written (/proc/self/..., a path under a file) is refused before the page renders or any
  tool runs, naming the path, and writes nothing;
- an SRT at the bound (10,000 cues, stacked 8 deep all along) is taken as one caption track, and the
  web process grows by less than ACCEPTED_COST_MB while it is inserted and the preview draws the
  playhead moved into the stack; one cue more over that stack, in a second call, is refused;
- an MCP message of 15 MiB of tiny values (about 5.2 million) is refused with -32600 naming the
  bound, with its id, after a ping right behind it on its connection was answered, and changes
  nothing; the connection goes on.
The figures are printed.

usage: bounds_e2e.py <zentu-desktop> <probe_page.js>   (inside xvfb-run with a session bus)
"""
import os
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from agent_bridge_e2e import make_clip  # noqa: E402
from agent_traffic import web_process  # noqa: E402
from e2e_support import TIMEOUT, McpClient, PageProbe, Window, end_window_test, http, ok, start_app  # noqa: E402
from navigation_e2e import open_from_card  # noqa: E402

REFUSED_GROWTH_MB = 1024
# What an accepted maximum may cost the web process: 10,000 cue elements, and 8 caption layers drawn
# at the playhead (each a picture of the canvas's size).
ACCEPTED_COST_MB = 1024
CUES, STACKED = 10000, 8


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    raise AssertionError("no VmRSS")


class PeakRss:
    """The web process's resident size, sampled on a thread from start until stop; its peak growth."""

    def __init__(self, pid):
        self.pid, self.base = pid, rss_mb(pid)
        self.peak, self.done = self.base, threading.Event()
        self.thread = threading.Thread(target=self._sample, daemon=True)
        self.thread.start()

    def _sample(self):
        while not self.done.wait(0.05):
            self.peak = max(self.peak, rss_mb(self.pid))

    def stop(self):
        self.done.set()
        self.thread.join()
        return self.peak - self.base


def stamp(seconds):
    ms = round(seconds * 1000)
    return f"{ms // 3600000:02d}:{ms // 60000 % 60:02d}:{ms // 1000 % 60:02d},{ms % 1000:03d}"


def srt(count, at):
    """An SRT text of `count` cues; `at(i)` gives cue i's start and length in seconds."""
    cues = []
    for i in range(count):
        start, length = at(i)
        cues.append(f"{i + 1}\n{stamp(start)} --> {stamp(start + length)}\n第{i + 1}句字幕")
    return "\n\n".join(cues) + "\n"


def overlay(port):
    return ok(*http(port, "GET", "/api/projects/snapshot"), "snapshot")["timeline"]["overlay"]


def tool_text(result):
    return result["content"][0]["text"]


def small_answers(port, mcp, work, clip):
    """The empty project's export, arguments that are not an object, negative clip times."""
    output = os.path.join(work, "empty.mp4")
    code, body = http(port, "POST", "/api/export", {"output": output, "fps": 10}, timeout=200)
    assert code == 409 and body["code"] == "project_empty" and body["error"] == "Project is empty", (code, body)
    result = mcp.tool("project_export", {"output": output})
    assert result.get("isError") is True and "Project is empty" in tool_text(result), result
    assert not os.path.exists(output), "a refused export wrote a file"

    imported = ok(*http(port, "POST", "/api/media/import", {"media": [{"id": "clip", "name": "clip.mp4", "tauriPath": clip}]}), "import")
    media_id = imported["idMap"]["clip"]
    before = ok(*http(port, "GET", "/api/projects/snapshot"), "snapshot")["timeline"]
    for body, text in [([1, 2, 3], "applyTimeline takes an object of named arguments (got [1,2,3])"),
                       ({"timeline": {"main": [{"mediaId": media_id, "start": -1, "duration": 1}]}},
                        "timeline.main[0].start must be a number of seconds from 0 to 86400 (24 h) (got -1)"),
                       ({"timeline": {"main": [{"mediaId": media_id, "sourceStart": -0.5, "duration": 1}]}},
                        "timeline.main[0].sourceStart must be a number of seconds from 0 to 86400 (24 h) (got -0.5)")]:
        code, answer = http(port, "POST", "/api/timeline/apply", body)
        assert code == 400 and answer["bridgeResult"]["code"] == "invalid_argument" and text in answer["error"], (code, answer)
    for arguments in ([1, 2, 3], "clip"):
        result = mcp.tool("timeline_apply", arguments)
        assert result.get("isError") is True and "timeline_apply takes an object of named arguments" in tool_text(result), result
    result = mcp.tool("timeline_apply", {"timeline": {"main": [{"mediaId": media_id, "sourceStart": -3}]}})
    assert result.get("isError") is True and "timeline.main[0].sourceStart" in tool_text(result), result
    assert ok(*http(port, "GET", "/api/projects/snapshot"), "snapshot")["timeline"] == before, "a refusal changed the timeline"
    print("bounds e2e: an empty project's export, arguments that are no object and negative times are refused")


def snapshot(port):
    return ok(*http(port, "GET", "/api/projects/snapshot"), "snapshot")


def refused(code, answer, *texts):
    """A 400 `invalid_argument` answer whose error holds every text."""
    assert code == 400 and answer["bridgeResult"]["code"] == "invalid_argument", (code, answer)
    for text in texts:
        assert text in answer["error"], (text, answer["error"])


def music_bounds(port, mcp, work):
    """A 30 s cut and a 12 s song: a 1.1 ms slice looped over 50 s and fades out of range are refused
    with the project as it was; the song laid under the cut makes 12 + 12 + 6 s."""
    cut, song = os.path.join(work, "素材", "cut.mp4"), os.path.join(work, "素材", "song.m4a")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=30",
                    "-c:v", "libx264", "-pix_fmt", "yuv420p", cut], check=True)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=220:duration=12", "-c:a", "aac", song], check=True)
    media = [{"id": "cut", "name": "cut.mp4", "tauriPath": cut}, {"id": "song", "name": "song.m4a", "tauriPath": song}]
    ids = ok(*http(port, "POST", "/api/media/import", {"media": media}), "import")["idMap"]
    ok(*http(port, "POST", "/api/timeline/apply", {"clearTimeline": True, "timeline": {"main": [{"mediaId": ids["cut"]}]}}), "the cut")
    before = snapshot(port)
    assert before["project"]["durationSeconds"] == 30, before["project"]
    slice_ = {"mediaId": ids["song"], "sourceStart": 0, "sourceEnd": 0.0011, "duration": 50}
    began = time.monotonic()
    code, answer = http(port, "POST", "/api/bgm/apply", slice_)
    took = time.monotonic() - began
    refused(code, answer, "duration 50 s", "slice of 0.0011 s", "would lay 45454 clips", "at most 10000")
    result = mcp.tool("bgm_apply", slice_)
    assert result.get("isError") is True and "would lay 45454 clips" in tool_text(result), result
    for fade, text in [({"fadeInSeconds": 1e12}, "fadeInSeconds must be a fade length from 0 to 86400 seconds"),
                       ({"fadeOutSeconds": "abc"}, 'fadeOutSeconds must be a fade length from 0 to 86400 seconds (24 h) (got "abc")')]:
        refused(*http(port, "POST", "/api/bgm/apply", {"mediaId": ids["song"], **fade}), text)
    assert snapshot(port) == before, "a refused music call changed the project"
    print(f"bounds e2e: music looped 45,454 times refused in {took:.2f} s; fades out of range refused")
    ranges_outside_media(port, mcp, ids, song, before)
    laid = ok(*http(port, "POST", "/api/bgm/apply", {"mediaId": ids["song"], "timelineStart": 0}), "music")
    audio = snapshot(port)["timeline"]["audio"]
    assert laid["insertedCount"] == 3 and [round(e["durationSeconds"], 3) for e in audio] == [12, 12, 6], (laid, audio)


def ranges_outside_media(port, mcp, ids, song, before):
    """Source ranges that do not lie inside their media, over HTTP and MCP, and music imported by path
    for calls refused only once it is read: each refused, the project (its media list included) as it was."""
    code, answer = http(port, "POST", "/api/timeline/apply",
                        {"timeline": {"main": [{"mediaId": ids["cut"], "sourceStart": 50, "duration": 4}]}})
    refused(code, answer, 'timeline.main[0].sourceStart must lie before the end of media "cut.mp4" at ', "(got 50)")
    result = mcp.tool("bgm_apply", {"mediaId": ids["song"], "sourceStart": 8, "sourceEnd": 4})
    assert result.get("isError") is True and "sourceEnd must lie after its sourceStart, 8 s (got 4)" in tool_text(result), result
    length = next(m["durationSeconds"] for m in before["media"] if m["id"] == ids["song"])
    for body, text in [({"sourceStart": 1000}, 'sourceStart must lie before the end of media "song.m4a" at '),
                       ({"sourceStart": length - 0.0005, "duration": 5}, "BGM 没有可插入片段"),
                       ({"sourceStart": length - 0.005, "duration": 86400}, "at most 10000 may be laid in one call")]:
        refused(*http(port, "POST", "/api/bgm/apply", {"tauriPath": song, **body}), text)
    assert snapshot(port) == before, "a refused range or path import changed the project"
    print(f"bounds e2e: ranges outside a {length:.3f} s song and a 30 s cut refused; refused path imports left no medium")


def small_truths(port, mcp, work):
    """Names no project may take, a caption without words, and destinations that cannot be written:
    each refused before anything is stored, rendered or written."""
    stored = lambda: sorted((p["id"], p["name"]) for p in ok(*http(port, "GET", "/api/projects"), "projects"))
    projects = stored()
    for name, text in [("x" * 1_900_000, "must hold at most 100 characters (got 1900000)"),
                       ("a\u0000b", "must hold no control character (got U+0000 at character 2)")]:
        refused(*http(port, "POST", "/api/projects/create", {"name": name}, timeout=60), "createProject name " + text)
    result = mcp.tool("project_create", {"name": "第一行\n第二行"})
    assert result.get("isError") is True and "U+000A" in tool_text(result), result
    assert stored() == projects, "a refused name was stored"

    before = snapshot(port)
    refused(*http(port, "POST", "/api/project/apply", {"captions": [{"text": " ", "duration": 1}]}), "captions[0].text must not be blank")
    assert snapshot(port) == before, "a caption without words changed the project"

    under_file = os.path.join(work, "素材", "cut.mp4", "out.mp4")
    status = lambda: ok(*http(port, "GET", "/api/bridge/status"), "status")["bridge"]["created_count"]
    calls = status()
    began = time.monotonic()
    code, answer = http(port, "POST", "/api/export", {"output": "/proc/self/x.mp4"}, timeout=200)
    took = time.monotonic() - began
    assert code == 400 and answer["error"].startswith("导出路径无法写入 /proc/self/x.mp4："), (code, answer)
    result = mcp.tool("project_export", {"output": under_file})
    assert result.get("isError") is True and tool_text(result) == f"导出路径无法写入 {under_file}：Not a directory", result
    result = mcp.tool("ai_export_review_loop", {"goal": "g", "output": "/proc/self/x.mp4"})
    assert result.get("isError") is True and "导出路径无法写入 /proc/self/x.mp4" in tool_text(result), result
    assert status() == calls, "the page was asked to export"
    clip = os.path.join(work, "素材", "clip.mp4")
    code, answer = http(port, "POST", "/api/export/validate", {"file": clip, "report": under_file})
    assert code == 400 and answer["error"] == f"验收报告路径无法写入 {under_file}：Not a directory", (code, answer)
    result = mcp.tool("export_validate", {"file": clip, "reviewFramesDir": "/proc/self/frames"})
    assert result.get("isError") is True and "复审帧目录无法写入 /proc/self/frames" in tool_text(result), result
    assert sorted(os.listdir(os.path.join(work, "素材"))) == ["clip.mp4", "cut.mp4", "song.m4a"], os.listdir(os.path.join(work, "素材"))
    print(f"bounds e2e: names, a blank caption and unwritable destinations refused (the export in {took:.2f} s)")


def stacked_refused(port, mcp, pid):
    """19,999 cues in the first 10 s: refused before the page inserts anything."""
    text = srt(19999, lambda i: ((i % 10000) / 1000, 2.0))
    peak = PeakRss(pid)
    began = time.monotonic()
    code, answer = http(port, "POST", "/api/subtitle/import", {"srtText": text}, timeout=120)
    took = time.monotonic() - began
    growth = peak.stop()
    print(f"bounds e2e: 19,999 stacked cues ({len(text.encode()) / 1e6:.2f} MB) refused in {took:.1f} s, "
          f"web process peak growth {growth:.0f} MB")
    assert code == 400 and answer["bridgeResult"]["code"] == "invalid_argument", (code, answer)
    assert f"importSrt srtText must hold at most {CUES} cues (got 19999)" in answer["error"], answer
    assert took < TIMEOUT, f"the refusal took {took:.1f} s"
    assert growth < REFUSED_GROWTH_MB, f"the web process grew {growth:.0f} MB for a refusal"
    nine = srt(STACKED + 1, lambda i: (i * 0.125, 2.0))
    result = mcp.tool("subtitle_import_srt", {"srtText": nine})
    assert result.get("isError") is True, result
    assert f"must not stack more than {STACKED} cues at one moment (got {STACKED + 1} at 1 s)" in tool_text(result), result
    assert overlay(port) == [], overlay(port)


def masked_frame(text):
    """A client's text frame, masked with the zero key (the payload as it is: no masking pass over megabytes)."""
    data = text.encode()
    n = len(data)
    size = bytes([0x80 | n]) if n < 126 else bytes([0x80 | 126]) + struct.pack(">H", n) if n < 65536 else \
        bytes([0x80 | 127]) + struct.pack(">Q", n)
    return bytes([0x81]) + size + b"\0\0\0\0" + data


def too_many_values_refused(port, mcp_port):
    """15 MiB of empty lists, in lists of 10,000 (each within its list bound), read off the server's
    loops: a ping sent right behind it is answered first; then the refusal, and nothing changed."""
    before = ok(*http(port, "GET", "/api/projects/snapshot"), "snapshot")["timeline"]
    inner = "[" + ",".join(["[]"] * 10000) + "]"
    head = '{"jsonrpc":"2.0","id":"big","method":"tools/call","params":{"name":"timeline_apply","arguments":{"timeline":{"main":['
    text = head + ",".join([inner] * ((15 << 20) // (len(inner) + 1))) + "]}}}}"
    client = McpClient(mcp_port)
    try:
        began = time.monotonic()
        client.sock.sendall(masked_frame(text) + masked_frame('{"jsonrpc":"2.0","id":"behind","method":"ping"}'))
        assert client._receive()["id"] == "behind", "the ping behind the message waited for its reading"
        refusal = client._receive()
        took = time.monotonic() - began
        assert refusal["id"] == "big" and refusal["error"]["code"] == -32600, refusal
        assert "JSON values, more than the 1000000 one message may hold" in refusal["error"]["message"], refusal
        assert client.request("ping", {})["result"] == {}
    finally:
        client.sock.close()
    assert ok(*http(port, "GET", "/api/projects/snapshot"), "snapshot")["timeline"] == before, "a refused message changed the timeline"
    print(f"bounds e2e: {len(text) / 2 ** 20:.1f} MiB of tiny values refused over MCP in {took:.2f} s: {refusal['error']['message']}")


def accepted_at_bound(port, probe, pid):
    """10,000 cues, eight over one another at every moment: one track; the preview draws the stack."""
    text = srt(CUES, lambda i: (float(i // STACKED), 1.0))
    peak = PeakRss(pid)
    began = time.monotonic()
    result = ok(*http(port, "POST", "/api/subtitle/import", {"srtText": text}, timeout=200), "import at the bound")
    took = time.monotonic() - began
    assert result["insertedCount"] == CUES and result["trackId"], result
    # The playhead into the stack, as the preview then draws eight caption layers at once.
    target = 600.5
    ok(*http(port, "POST", "/api/player/seek", {"seconds": target}), "seek")
    probe.wait(f"""(() => {{
        const scene = document.querySelector('[data-testid="preview-scene"]');
        return scene && scene.dataset.loading !== 'true' && scene.dataset.hasPicture === 'true';
    }})()""", "the preview's picture at the sought time")
    state = ok(*http(port, "GET", "/api/player/state"), "player state")
    assert abs(state["currentTime"] - target) < 0.1, state
    growth = peak.stop()
    print(f"bounds e2e: {CUES:,} cues {STACKED} deep ({len(text.encode()) / 1e6:.2f} MB) taken in {took:.1f} s, "
          f"web process peak growth {growth:.0f} MB (stated cost {ACCEPTED_COST_MB} MB)")
    assert growth < ACCEPTED_COST_MB, f"the web process grew {growth:.0f} MB for an accepted maximum"
    tracks = overlay(port)
    assert len(tracks) == CUES and {e["trackId"] for e in tracks} == {result["trackId"]}, len(tracks)
    # A second call counts the stack already there.
    code, answer = http(port, "POST", "/api/subtitle/import", {"srtText": srt(1, lambda i: (target, 0.5))})
    refused(code, answer, f"must not stack more than {STACKED} cues at one moment (got {STACKED + 1} at {target} s, {STACKED} of them already on the timeline)")
    assert len(overlay(port)) == CUES


def main():
    binary, probe_script = sys.argv[1], sys.argv[2]
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    with tempfile.TemporaryDirectory(prefix="zentu-bounds-e2e-", ignore_cleanup_errors=True) as work:
        folder = os.path.join(work, "素材")
        os.makedirs(folder)
        clip = os.path.join(folder, "clip.mp4")
        make_clip(clip)
        probe = PageProbe()
        app, port, mcp_port = start_app(binary, work, probe.hook_file(work, probe_script))
        mcp = McpClient(mcp_port)
        try:
            mcp.request("initialize", {"protocolVersion": "2024-11-05", "capabilities": {}, "clientInfo": {"name": "e2e", "version": "1"}})
            ok(*http(port, "POST", "/api/local-media/authorize", {"path": folder}), "authorize")
            project = ok(*http(port, "POST", "/api/projects/create", {"name": "字幕上限"}), "create")["id"]
            window = Window(app, probe)
            open_from_card(window, project, "!!document.querySelector('[data-timeline-rows]') && !!document.querySelector('[data-testid=\"preview-scene\"]')",
                           "the editor")
            pid = web_process(app.proc.pid)
            assert pid, "no web process"

            small_answers(port, mcp, work, clip)
            music_bounds(port, mcp, work)
            small_truths(port, mcp, work)
            stacked_refused(port, mcp, pid)
            too_many_values_refused(port, mcp_port)
            accepted_at_bound(port, probe, pid)
            assert web_process(app.proc.pid) == pid, "the web process was replaced"
            window.alive()
        finally:
            mcp.sock.close()
            end_window_test(app, probe)
    print("bounds e2e: ok")


if __name__ == "__main__":
    main()
