#!/usr/bin/env python3
"""The real app on a profile whose disk is nearly full: the profile's folder (XDG_DATA_HOME) is a
small tmpfs, mounted in a mount namespace of this test's own (so nothing leaks to the machine), and
filled up to a few MB. An import, a project application and a music call whose media do not fit
are refused with `insufficient_storage` (HTTP 507) and change
nothing: the project's snapshot, its media and its stored record stay as they were. One that fits
is stored whole, and is still whole after a restart of the app on the same profile. With the disk
full to its last byte, a large timeline and 3,000 subtitle cues are refused with a storage code and
the open project stays as it was (nothing of them shown, and none of the cues there after a
restart); once the disk has room again, the same calls are stored, without a restart, and the
cues are all there after a restart.

The mount needs root (or a user namespace that may mount): when it is not permitted the test says
why and fails; it never skips.

usage: small_disk_e2e.py <zentu-desktop>   (inside xvfb-run with a session bus)
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from agent_bridge_e2e import start  # noqa: E402
from e2e_support import http, ok  # noqa: E402

NAMESPACE_MARK = "ZENTU_SMALL_DISK_NAMESPACE"
DISK_MB = 128
# Free bytes left on the profile's disk: the page keeps 8 MiB of it for its databases' own writes,
# so about 3 MiB are room for media.
LEFT_FREE = 11 * 1024 * 1024
MIB = 1024 * 1024


def in_own_mount_namespace():
    """Runs this test again in a private mount namespace, once; answers only inside it."""
    if os.environ.get(NAMESPACE_MARK) == "1":
        return
    unshare = ["unshare", "--mount", "--propagation", "private", "--"]
    try:
        probe = subprocess.run([*unshare, "true"], capture_output=True, text=True)
    except FileNotFoundError:
        sys.exit("small disk e2e: FAILED: `unshare` (util-linux) is not installed; the test needs a private mount namespace")
    if probe.returncode != 0:
        sys.exit(f"small disk e2e: FAILED: a private mount namespace is not permitted here ({probe.stderr.strip()}); "
                 "the test must run as root (or in a user namespace allowed to mount)")
    env = dict(os.environ, **{NAMESPACE_MARK: "1"})
    sys.exit(subprocess.run([*unshare, sys.executable, *sys.argv], env=env).returncode)


def mount_small_disk(folder):
    os.makedirs(folder, exist_ok=True)
    run = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={DISK_MB}m,mode=0700", "tmpfs", folder], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"small disk e2e: FAILED: cannot mount a {DISK_MB} MB tmpfs for the profile at {folder}: "
                 f"{run.stderr.strip() or run.returncode} (the test must run as root in a mount namespace it may change)")


def fill_disk(folder, left):
    """Takes all but `left` bytes of the disk holding `folder` with one file."""
    disk = os.statvfs(folder)
    free = disk.f_bavail * disk.f_frsize
    assert free > left, (free, left)
    with open(os.path.join(folder, "balloon"), "wb") as balloon:
        os.posix_fallocate(balloon.fileno(), 0, free - left)
    disk = os.statvfs(folder)
    return disk.f_bavail * disk.f_frsize


def make_media(path, seconds, kind, megabits):
    """A video (or, with kind "audio", a WAV file) of about `megabits` per second."""
    if kind == "audio":
        cmd = ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"sine=frequency=330:duration={seconds}",
               "-ac", "2", "-ar", "48000", path]
    else:
        cmd = ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc=size=640x360:rate=30:duration={seconds}",
               "-c:v", "libx264", "-pix_fmt", "yuv420p", "-b:v", f"{megabits}M", "-maxrate", f"{megabits}M",
               "-bufsize", f"{megabits}M", "-x264-params", "nal-hrd=cbr", path]
    subprocess.run(cmd, check=True)
    return os.path.getsize(path)


def refused(answer, what):
    code, body = answer
    result = body.get("bridgeResult") if isinstance(body, dict) else None
    assert code == 507, (what, code, body)
    assert isinstance(result, dict) and result.get("code") == "insufficient_storage", (what, code, body)
    message = body.get("error", "")
    assert "磁盘空间不足" in message and "需要" in message and "MB" in message and "只剩" in message, (what, message)
    print(f"small disk e2e: {what} refused ({code}): {message}", flush=True)


def subtitles(count):
    """An SRT text of `count` cues, one after another, half a second each."""
    def at(ms):
        return f"{ms // 3_600_000:02d}:{ms // 60_000 % 60:02d}:{ms // 1000 % 60:02d},{ms % 1000:03d}"
    return "\n\n".join(f"{i + 1}\n{at(i * 500)} --> {at(i * 500 + 500)}\n第{i + 1}句" for i in range(count))


CUES = 3000


def full_disk_write(port, profile, project, media_id):
    """With the disk full to its last byte, a timeline too large for what the databases hold in hand
    cannot be stored: it is refused with `storage_full` (never the browser's bare words) and the open
    project is as it was; so are 3,000 subtitle cues, answered only once stored or refused. Once the
    disk has room again the same calls are stored, without a restart. Answers the project's state
    then."""
    before = state(port)
    with open(os.path.join(profile, "last-bytes"), "wb") as rest:
        disk = os.statvfs(profile)
        left = disk.f_bavail * disk.f_frsize
        if left > 0:
            os.posix_fallocate(rest.fileno(), 0, left)
    clips = [{"mediaId": media_id, "start": i * 0.1, "duration": 0.1} for i in range(3000)]
    call = {"projectId": project, "clearTimeline": True, "timeline": {"main": clips}}
    code, body = http(port, "POST", "/api/timeline/apply", call, timeout=120)
    result = body.get("bridgeResult") if isinstance(body, dict) else None
    # The web view aborts the write without a reason; the page reads the full disk and says so.
    assert code == 507 and isinstance(result, dict) and result.get("code") == "storage_full", (code, str(body)[:500])
    assert "Transaction aborted" not in body.get("error", ""), body
    print(f"small disk e2e: a timeline on the full disk refused ({code}, {result['code']}): {body.get('error')}", flush=True)
    assert state(port) == before
    srt = {"projectId": project, "srtText": subtitles(CUES)}
    code, body = http(port, "POST", "/api/subtitle/import", srt, timeout=120)
    result = body.get("bridgeResult") if isinstance(body, dict) else None
    assert code == 507 and isinstance(result, dict) and result.get("code") == "storage_full", (code, str(body)[:500])
    print(f"small disk e2e: {CUES} subtitle cues on the full disk refused ({code}, {result['code']}): {body.get('error')}", flush=True)
    assert state(port) == before
    os.remove(os.path.join(profile, "last-bytes"))
    os.remove(os.path.join(profile, "balloon"))
    ok(*http(port, "POST", "/api/timeline/apply", call, timeout=120), "the same timeline once the disk has room")
    imported = ok(*http(port, "POST", "/api/subtitle/import", srt, timeout=120), "the same cues once the disk has room")
    assert imported["insertedCount"] == CUES, imported
    after = state(port)
    assert len(after["main"]) == len(clips), len(after["main"])
    assert after["captions"] == CUES, after["captions"]
    print("small disk e2e: with room again the same calls are stored", flush=True)
    return after


def state(port):
    snapshot = ok(*http(port, "GET", "/api/projects/snapshot"), "snapshot")
    return {
        "media": sorted((m["name"], m["sizeBytes"]) for m in snapshot["media"]),
        "main": [(c["mediaId"], c["startSeconds"], c["durationSeconds"]) for c in snapshot["timeline"]["main"]],
        "audio": [(c["mediaId"], c["startSeconds"], c["durationSeconds"]) for c in snapshot["timeline"]["audio"]],
        "captions": sum(1 for c in snapshot["timeline"]["overlay"] if c.get("type") == "text"),
    }


def reopened_state(binary, work, project):
    """The project as a fresh start of the app reads it from the profile: its stored record and media."""
    app, port = start(binary, work)
    try:
        ok(*http(port, "POST", "/api/projects/open", {"id": project}), "open after a restart")
        return state(port)
    finally:
        app.stop()


def main():
    binary = sys.argv[1]
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    in_own_mount_namespace()
    with tempfile.TemporaryDirectory(prefix="zentu-small-disk-e2e-", ignore_cleanup_errors=True) as work:
        profile = os.path.join(work, "data")
        mount_small_disk(profile)
        try:
            media = os.path.join(work, "素材")
            os.makedirs(media)
            big = os.path.join(media, "big.mp4")
            small = os.path.join(media, "small.mp4")
            song = os.path.join(media, "song.wav")
            big_size = make_media(big, 8, "video", 6)
            small_size = make_media(small, 1, "video", 1)
            song_size = make_media(song, 40, "audio", 0)
            assert big_size > 4 * MIB and song_size > 4 * MIB and small_size < MIB // 2, (big_size, song_size, small_size)

            app, port = start(binary, work)
            ok(*http(port, "POST", "/api/local-media/authorize", {"path": media}), "authorize")
            project = ok(*http(port, "POST", "/api/projects/create", {"name": "小磁盘"}), "create")["id"]
            free = fill_disk(profile, LEFT_FREE)
            print(f"small disk e2e: the profile's disk has {free / MIB:.1f} MB free", flush=True)
            before = state(port)

            refused(http(port, "POST", "/api/media/import", {"media": [{"id": "big", "name": "big.mp4", "tauriPath": big}]}), "media/import")
            assert state(port) == before
            refused(http(port, "POST", "/api/project/apply", {
                "projectId": project, "media": [{"id": "big", "name": "big.mp4", "tauriPath": big}],
                "timeline": {"main": [{"mediaId": "big", "duration": 2}]}}), "project/apply")
            assert state(port) == before
            refused(http(port, "POST", "/api/bgm/apply", {"projectId": project, "tauriPath": song, "duration": 4}), "bgm/apply")
            assert state(port) == before

            applied = ok(*http(port, "POST", "/api/project/apply", {
                "projectId": project, "media": [{"id": "small", "name": "small.mp4", "tauriPath": small}],
                "timeline": {"main": [{"mediaId": "small", "duration": 1}]}}), "project/apply that fits")
            media_id = applied["media"]["idMap"]["small"]
            assert [a["sizeBytes"] for a in applied["media"]["assets"]] == [small_size], applied["media"]
            after = state(port)
            assert after["media"] == [("small.mp4", small_size)] and [c[0] for c in after["main"]] == [media_id], after
            after = full_disk_write(port, profile, project, media_id)
            app.stop()
        except BaseException:
            subprocess.run(["umount", "-l", profile], check=False)
            raise

        # What was refused left nothing in the profile (none of the refused cues either); what fitted
        # is there whole, all 3,000 cues of the call acknowledged.
        stored = reopened_state(binary, work, project)
        assert stored == after, (stored, after)
        print("small disk e2e: after a restart the stored medium is whole and nothing refused was kept", flush=True)
        subprocess.run(["umount", "-l", profile], check=False)
    print("small disk e2e: ok")


if __name__ == "__main__":
    main()
