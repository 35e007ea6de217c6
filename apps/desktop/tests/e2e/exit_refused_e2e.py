#!/usr/bin/env python3
"""退出项目 on a profile whose disk is full, in the real window (xdotool under Xvfb).

The profile's folder (XDG_DATA_HOME) is a small tmpfs in a mount namespace of this test's own (as in
small_disk_e2e.py). An agent makes a project of many short clips; the person opens it from its card,
then the disk is filled to its last byte, and the person selects every clip (Ctrl+A) and duplicates
them (Ctrl+D), an edit whose save cannot fit, and chooses 退出项目 in the project menu:
- the project stays open with the edit, and a dialog says it was not saved and why, offering
  留在项目 and 不保存并退出 (a picture of it goes to the artifacts folder);
- with room on the disk again, 留在项目 closes the dialog over the same project with the edit, and
  退出项目 then leaves for the projects page with the edit stored, as a fresh start reads it.

The mount needs root (or a user namespace that may mount): when it is not permitted the test says
why and fails; it never skips.

usage: exit_refused_e2e.py <zentu-desktop> <probe_page.js> <artifacts folder>   (inside xvfb-run with a session bus)
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from agent_bridge_e2e import make_clip  # noqa: E402
from e2e_support import TIMEOUT, PageProbe, Window, end_window_test, http, ok, start_app, stored_project  # noqa: E402
from navigation_e2e import on_projects_page, open_from_card  # noqa: E402
from small_disk_e2e import in_own_mount_namespace, mount_small_disk  # noqa: E402

CLIPS = 1000
DIALOG = "[data-exit-refusal]"
MAIN_CLIPS = "p.scenes.flatMap((s) => [s.tracks.main, ...s.tracks.overlay]).flatMap((t) => t.elements).length"


def shot(folder, name):
    subprocess.run(["import", "-window", "root", os.path.join(folder, name + ".png")], check=False)


def clip_count(port):
    timeline = ok(*http(port, "GET", "/api/projects/snapshot", timeout=120), "snapshot")["timeline"]
    return len(timeline["main"]) + len(timeline["overlay"])


def fill_to_last_byte(profile):
    """Takes every free byte of the profile's disk; answers the files to remove to give it back."""
    files = []
    for name in ("balloon", "last-bytes"):
        disk = os.statvfs(profile)
        left = disk.f_bavail * disk.f_frsize
        if left <= 0:
            break
        path = os.path.join(profile, name)
        with open(path, "wb") as f:
            os.posix_fallocate(f.fileno(), 0, left)
        files.append(path)
    return files


def open_menu_item(window, text):
    menu = window.box('[data-editor-header] button[aria-label="项目菜单"]', "the project menu")
    window.click(menu["cx"], menu["cy"])
    item = window.box('[role="menuitem"]:not([aria-disabled="true"])', f"{text} in the project menu")
    assert window.probe.ask("document.querySelector('[role=\"menuitem\"]').textContent.trim()") == text
    window.click(item["cx"], item["cy"])


def click_button(window, text):
    """Clicks the dialog's button of that text."""
    buttons = window.probe.ask(f"""[...document.querySelectorAll('{DIALOG} button')].map((b) => {{
        const r = b.getBoundingClientRect();
        return [b.textContent.trim(), r.left + r.width / 2, r.top + r.height / 2];
    }})""")
    found = [b for b in buttons if b[0] == text]
    assert found, f"no button {text} in the dialog: {buttons}"
    window.click(window.left + found[0][1], window.top + found[0][2])


def main():
    binary, page_script, artifacts = sys.argv[1], sys.argv[2], sys.argv[3]
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    in_own_mount_namespace()
    os.makedirs(artifacts, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="zentu-exit-refused-e2e-", ignore_cleanup_errors=True) as work:
        profile = os.path.join(work, "data")
        mount_small_disk(profile)
        try:
            probe = PageProbe()
            hook = probe.hook_file(work, page_script)
            app, port, _ = start_app(binary, work, hook)
            try:
                window = Window(app, probe)
                folder = os.path.join(work, "素材")
                os.makedirs(folder)
                make_clip(os.path.join(folder, "clip.mp4"))
                ok(*http(port, "POST", "/api/local-media/authorize", {"path": folder}), "authorize")
                project = ok(*http(port, "POST", "/api/projects/create", {"name": "满盘的项目"}), "create")["id"]
                imported = ok(*http(port, "POST", "/api/media/import",
                                    {"media": [{"id": "clip", "name": "clip.mp4", "tauriPath": os.path.join(folder, "clip.mp4")}]}), "import")
                media_id = imported["idMap"]["clip"]
                clips = [{"mediaId": media_id, "timelineStart": i * 0.1, "duration": 0.1} for i in range(CLIPS)]
                ok(*http(port, "POST", "/api/timeline/apply", {"timeline": {"main": clips}}, timeout=120), "apply")
                probe.wait(f"""[...document.querySelectorAll('[data-project-id="{project}"]')].some((c) => c.textContent.includes('01:40'))""",
                           "the project's card with its length")
                open_from_card(window, project)
                probe.wait("document.querySelectorAll('[data-timeline-element]').length > 0", "the timeline with its clips")
                given_back = fill_to_last_byte(profile)
                print(f"exit refused e2e: the profile's disk is full ({os.statvfs(profile).f_bavail} blocks free)", flush=True)

                # The person selects every clip and duplicates them.
                rows = window.box("[data-timeline-rows]", "the timeline's rows")
                window.click(rows["x"] + 5, rows["y"] + rows["h"] - 5)
                window.key("ctrl+a", "ctrl+d")
                deadline = time.monotonic() + TIMEOUT
                while clip_count(port) < 2 * CLIPS:
                    assert time.monotonic() < deadline, f"Ctrl+A, Ctrl+D never doubled the clips ({clip_count(port)})"
                    time.sleep(0.3)

                open_menu_item(window, "退出项目")
                probe.wait(f"!!document.querySelector('{DIALOG}')", "the dialog of 退出项目 refused")
                time.sleep(0.5)
                shot(artifacts, "exit-refused")
                said = probe.ask(f"document.querySelector('{DIALOG}').textContent")
                print(f"exit refused e2e: the dialog says: {said}", flush=True)
                assert "项目没有保存，仍然打开着" in said and "留在项目" in said and "不保存并退出" in said, said
                assert "磁盘" in said or "存储" in said or "保存没有在" in said, said
                assert probe.ask("location.pathname") == "/editor/", "the editor was left"
                assert clip_count(port) == 2 * CLIPS
                stored = stored_project(probe, project, MAIN_CLIPS)
                assert stored == CLIPS, f"the store holds {stored} clips, not the {CLIPS} stored before"

                for path in given_back:
                    os.remove(path)
                click_button(window, "留在项目")
                probe.wait(f"!document.querySelector('{DIALOG}')", "the dialog closed")
                assert probe.ask("location.pathname") == "/editor/" and clip_count(port) == 2 * CLIPS
                open_menu_item(window, "退出项目")
                on_projects_page(window)
                stored = stored_project(probe, project, MAIN_CLIPS)
                assert stored == 2 * CLIPS, f"after leaving the store holds {stored} clips, not {2 * CLIPS}"
                shot(artifacts, "left")
                window.alive()
            finally:
                end_window_test(app, probe)
            # A fresh start reads the edit.
            probe = PageProbe()
            hook = probe.hook_file(work, page_script)
            app, port, _ = start_app(binary, work, hook)
            try:
                Window(app, probe)
                assert stored_project(probe, project, MAIN_CLIPS) == 2 * CLIPS
            finally:
                end_window_test(app, probe)
        finally:
            subprocess.run(["umount", "-l", profile], check=False)
    print("exit refused e2e: ok")


if __name__ == "__main__":
    main()
