"""A long mixed run of agent calls against the running app (imports, applies, playback, caption and
narration passes that decode sound, exports saved, validated, refused and cancelled), and a census
of the media pipelines the web process holds, read from its threads' names.

Shared by export_stall_e2e.py and bench/export-page/export_loop.py.
"""
import collections
import json
import os
import re
import socket
import subprocess

from e2e_support import TIMEOUT, http, wait_status

# Thread names of the web view's media framework, by what holds them: a media element's pipeline
# (its network source), a live audio context's output, a demuxer or type finder of any pipeline
# (media elements and the whole-file sound decoder alike), the decoder thread of an audio context
# that has decoded, and the WebCodecs objects' work queues.
PIPELINE_THREADS = {
    "media element": re.compile(r"^webkitwebsrc"),
    "live audio context": re.compile(r"^webaudioSrc:src"),
    "demuxer": re.compile(r"^(qtdemux|matroskademux|mpegaudioparse|wavparse|aacparse|typefind)"),
    "audio decoder thread": re.compile(r"^Audio Decoder"),
    "webcodecs queue": re.compile(r"(Decoder|Encoder) queue$"),
}


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True)


CLIP_WIDTH, CLIP_HEIGHT = 640, 360


def make_media(folder, seconds=2):
    """Two clips with sound, music as MP3 and as AAC in MP4 (each decoded differently), a WAV tone."""
    clips = []
    for i, (pattern, freq) in enumerate((("testsrc2", 440), ("smptehdbars", 660))):
        path = os.path.join(folder, f"clip{i}.mp4")
        ffmpeg("-f", "lavfi", "-i", f"{pattern}=size={CLIP_WIDTH}x{CLIP_HEIGHT}:rate=30:duration={seconds}", "-f", "lavfi",
               "-i", f"sine=frequency={freq}:duration={seconds}", "-c:v", "libx264", "-preset", "ultrafast",
               "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path)
        clips.append(path)
    music = os.path.join(folder, "配乐.mp3")
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=220:duration=3", "-c:a", "libmp3lame", music)
    song = os.path.join(folder, "歌曲.m4a")
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=330:duration=3", "-c:a", "aac", song)
    tone = os.path.join(folder, "tone.wav")
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=550:duration=1", tone)
    return {"clips": clips, "music": music, "song": song, "tone": tone}


def web_process(app_pid):
    """The WebKit web process under the app's process tree, or None."""
    out = subprocess.run(["ps", "-eo", "pid,ppid,comm"], capture_output=True, text=True).stdout.split("\n")[1:]
    children = collections.defaultdict(list)
    for line in out:
        parts = line.split(None, 2)
        if len(parts) == 3:
            children[int(parts[1])].append((int(parts[0]), parts[2]))
    stack = [app_pid]
    while stack:
        for pid, comm in children.get(stack.pop(), []):
            if comm.startswith("WebKitWebProces"):
                return pid
            stack.append(pid)
    return None


def pipeline_census(pid):
    """How many threads of each pipeline kind the web process has now."""
    counts = collections.Counter({kind: 0 for kind in PIPELINE_THREADS})
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        for kind, pattern in PIPELINE_THREADS.items():
            if pattern.search(name):
                counts[kind] += 1
    return dict(counts)


def ok(code, body, what):
    assert code == 200, (what, code, json.dumps(body, ensure_ascii=False)[:600])
    return body


def running_call(snapshot):
    status = snapshot.get("frontend_status")
    return status.get("runningCall") if isinstance(status, dict) else None


def cancelled_export(port, hang_up_when):
    """An export whose client hangs up once `hang_up_when(running call)` holds; waits until the page is free."""
    data = json.dumps({"quality": "low"}).encode("utf-8")
    sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
    sock.sendall((f"POST /api/export HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Type: application/json\r\n"
                  f"Content-Length: {len(data)}\r\n\r\n").encode() + data)
    try:
        wait_status(port, lambda s: (running_call(s) or {}).get("method") == "exportProject"
                    and hang_up_when(running_call(s)), "the export running in the page")
    finally:
        sock.close()
    wait_status(port, lambda s: running_call(s) is None and s["pending_count"] == 0, "the page free after the hang-up")


def authorize(port, media):
    ok(*http(port, "POST", "/api/local-media/authorize", {"path": os.path.dirname(media["clips"][0])}), "authorize")


def set_up(port, media):
    """Authorizes the media folder and makes a project; returns the media ids of a first import."""
    authorize(port, media)
    ok(*http(port, "POST", "/api/projects/create", {"name": "长会话"}), "create")
    return import_all(port, media)


def import_all(port, media):
    items = [{"id": f"c{i}", "name": os.path.basename(p), "tauriPath": p} for i, p in enumerate(media["clips"])]
    items += [{"id": key, "name": os.path.basename(media[key]), "tauriPath": media[key]} for key in ("music", "song", "tone")]
    imported = ok(*http(port, "POST", "/api/media/import", {"media": items}, timeout=120), "import")
    assert imported["failed"] == [], imported["failed"]
    return imported["idMap"]


def arrange(port, ids, seconds):
    """The two clips one after the other on a canvas of their own size, the tone under them, a caption."""
    ok(*http(port, "POST", "/api/timeline/apply", {"clearTimeline": True, "canvasSize": {"width": CLIP_WIDTH, "height": CLIP_HEIGHT}, "timeline": {
        "main": [{"mediaId": ids[f"c{i}"], "start": seconds * i, "duration": seconds} for i in range(2)],
        "audio": [{"mediaId": ids["tone"], "start": 0.5, "duration": 1}]}}), "timeline")
    ok(*http(port, "POST", "/api/project/apply",
             {"captions": [{"text": "第一段字幕", "start": 0, "duration": seconds}]}), "captions")


def mixed_round(port, mcp, media, out_dir, round_, seconds=2):
    """One round of the mixed run; each call's outcome is checked as an agent would read it."""
    ids = import_all(port, media)
    arrange(port, ids, seconds)
    ok(*http(port, "POST", "/api/bgm/apply", {"mediaId": ids["music" if round_ % 2 == 0 else "song"]}, timeout=180), "bgm")
    ok(*http(port, "POST", "/api/audio/mix", {"updates": [{"track": "audio", "volumeDb": -6}]}), "mix")
    ok(*http(port, "POST", "/api/transitions/apply", {"type": "crossfade", "durationSeconds": 0.5}), "transitions")
    ok(*http(port, "GET", "/api/projects/validate"), "validate project")
    ok(*http(port, "POST", "/api/player/play"), "play")
    wait_status(port, lambda s: True, "a status read while playing")
    ok(*http(port, "POST", "/api/player/pause"), "pause")
    # Decodes the timeline's sound, then fails without a speech model, keeping the captions.
    code, _ = http(port, "POST", "/api/bridge", {"method": "replaceCaptionsFromNativeAudio",
                                                 "args": {"modelId": "whisper-tiny"}}, timeout=130)
    assert code == 500, code
    # The sound files alone: a clip's audit also reads its pictures for text, which takes long.
    ok(*http(port, "POST", "/api/ai-editing/narration-audit", {"mediaIds": [ids["music"], ids["song"], ids["tone"]]},
             timeout=300), "narration audit")

    output = os.path.join(out_dir, f"round{round_}.mp4")
    saved = ok(*http(port, "POST", "/api/export", {"output": output, "quality": "low"}, timeout=300), "export")
    assert saved["success"] is True and saved["saved"] is True, saved
    ok(*http(port, "POST", "/api/export/validate", {"file": output}), "validate export")
    # Refused before the page: a runaway frame rate and an unknown format, over both roads.
    code, body = http(port, "POST", "/api/export", {"output": output, "fps": 1e9})
    assert code == 400, (code, body)
    refused = mcp.tool("project_export", {"output": output, "format": "gif"})
    assert refused.get("isError") is True, refused
    # Refused by the page: a frame rate it cannot read.
    refused = mcp.tool("project_export", {"output": output, "fps": "thirty"})
    assert refused.get("isError") is True, refused
    # Cancelled as soon as the page reports it running (in its sound stage, as a rule), and once frames
    # are being written; the timeline is long enough for the page to report its progress on the way.
    ok(*http(port, "POST", "/api/timeline/apply", {"clearTimeline": True, "timeline": {
        "main": [{"mediaId": ids[f"c{i % 2}"], "start": seconds * i, "duration": seconds} for i in range(10)]}}), "long timeline")
    cancelled_export(port, lambda call: True)
    cancelled_export(port, lambda call: (call.get("progress") or 0) > 0.1)

