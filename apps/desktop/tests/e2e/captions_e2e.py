#!/usr/bin/env python3
"""End-to-end test of the caption methods in the real window under Xvfb, driven over the HTTP API:
an SRT text imported into a project lands as a caption track with its cues at their times; captions
from the cut's own sound, with no usable model in the models folder, keep the existing captions and
fail with the transcription's reason, or, with no model folder at all, with the folder to install it
in. An SRT text without a cue is refused. The models folder is served from the user's data directory.
Then, with the mouse, the captions panel of that project's editor names the missing model file and
the real folder it goes in, as the native side tells the page.

usage: captions_e2e.py <zentu-desktop> <probe_page.js>   (inside xvfb-run with a session bus)
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from agent_bridge_e2e import ok  # noqa: E402
from e2e_support import PageProbe, Window, end_window_test, http, start_app  # noqa: E402
from navigation_e2e import open_from_card  # noqa: E402

SRT = "1\n00:00:00,500 --> 00:00:01,200\n第一句\n\n2\n00:00:01,500 --> 00:00:02,000\n第二句\n"


def make_media(folder):
    """A picture-only clip and a tone: the tone is the cut's sound. (Clip sound decoded through the web
    view's WebCodecs audio decoder stops its web process on this machine, so the sound comes from a
    WAV file, which the page decodes through Web Audio.)"""
    clip, tone = os.path.join(folder, "clip.mp4"), os.path.join(folder, "tone.wav")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=2",
                    "-c:v", "libx264", "-pix_fmt", "yuv420p", "-an", clip], check=True)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=2", tone], check=True)
    return clip, tone


def overlay_cues(port):
    snapshot = ok(*http(port, "GET", "/api/projects/snapshot"), "snapshot")
    return [(e["text"], round(e["startSeconds"], 3), round(e["durationSeconds"], 3)) for e in snapshot["timeline"]["overlay"]]


def button_named(probe, window, name, what):
    """The screen rectangle of the shown button whose text is `name`."""
    rect = probe.wait(f"""(() => {{
        const b = [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === {json.dumps(name)} && e.getBoundingClientRect().width > 0);
        if (!b || b.disabled) return null;
        const r = b.getBoundingClientRect();
        return {{ x: r.left, y: r.top, w: r.width, h: r.height }};
    }})()""", what)
    return window.left + rect["x"] + rect["w"] / 2, window.top + rect["y"] + rect["h"] / 2


def panel_names_the_models_folder(probe, window, project, work):
    """Opens the project with the mouse and has its captions panel transcribe: no whisper-small is
    installed, so the panel names its first file and the models folder under this run's data folder."""
    # The editor's load is waited for as a start is (a loaded machine takes many times a quiet one's
    # seconds), and the first-run guide, which opens after the editor shows, is closed before the tab
    # is clicked.
    open_from_card(window, project, '!!document.querySelector(\'[data-panel="assets"] [role=tab][aria-label="字幕"]\')', "the captions tab")
    tab = window.box('[data-panel="assets"] [role=tab][aria-label="字幕"]', "the captions tab")
    window.click(tab["cx"], tab["cy"])
    window.click(*button_named(probe, window, "生成转录", "the panel's 生成转录"))
    shown = probe.wait("document.querySelector('[data-testid=\"captions-view\"] [role=alert]')?.textContent", "the panel's error", 120)
    folder = os.path.join(work, "data", "ai.zentu.desktop", "models", "onnx-community", "whisper-small") + "/"
    assert shown.startswith(f"缺少语音识别模型文件 config.json，无法生成转录：请把它放进文件夹 {folder}。"), shown
    assert "$XDG_DATA_HOME" not in shown and "这个文件夹需要 config.json、" in shown, shown
    print(f"captions e2e: the panel says {shown}")


def main():
    binary, probe_script = sys.argv[1], sys.argv[2]
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    with tempfile.TemporaryDirectory(prefix="zentu-captions-e2e-", ignore_cleanup_errors=True) as work:
        folder = os.path.join(work, "素材")
        os.makedirs(folder)
        clip, tone = make_media(folder)
        # A model folder holding only a config: the page reads it from the data directory and then
        # misses the model's other files.
        model = os.path.join(work, "data", "ai.zentu.desktop", "models", "onnx-community", "whisper-tiny")
        os.makedirs(model)
        with open(os.path.join(model, "config.json"), "w") as f:
            json.dump({"model_type": "whisper"}, f)
        probe = PageProbe()
        app, port, _ = start_app(binary, work, probe.hook_file(work, probe_script))
        try:
            ok(*http(port, "POST", "/api/local-media/authorize", {"path": folder}), "authorize")
            project = ok(*http(port, "POST", "/api/projects/create", {"name": "字幕端到端"}), "create")["id"]
            imported = ok(*http(port, "POST", "/api/media/import", {"media": [
                {"id": "clip", "name": "clip.mp4", "tauriPath": clip}, {"id": "tone", "name": "tone.wav", "tauriPath": tone}]}), "import")
            ids = imported["idMap"]
            ok(*http(port, "POST", "/api/timeline/apply", {"timeline": {
                "main": [{"mediaId": ids["clip"], "duration": 2}], "audio": [{"mediaId": ids["tone"], "duration": 2}]}}), "apply")

            srt = ok(*http(port, "POST", "/api/subtitle/import", {"srtText": SRT}), "subtitle import")
            assert srt["insertedCount"] == 2 and srt["warnings"] == [] and srt["trackId"], srt
            assert overlay_cues(port) == [("第一句", 0.5, 0.7), ("第二句", 1.5, 0.5)], overlay_cues(port)
            code, bad = http(port, "POST", "/api/subtitle/import", {"srtText": SRT, "fileName": "cues.vtt"})
            assert code == 400 and "Unsupported subtitle format" in json.dumps(bad, ensure_ascii=False), (code, bad)

            code, empty = http(port, "POST", "/api/subtitle/import", {"srtText": "no cue here"})
            assert code == 400 and "srtText holds no subtitle cue" in json.dumps(empty, ensure_ascii=False), (code, empty)

            replace = {"method": "replaceCaptionsFromNativeAudio", "args": {"modelId": "whisper-tiny"}}
            code, failed = http(port, "POST", "/api/bridge", replace, timeout=130)
            print(f"replaceCaptionsFromNativeAudio: {code} {json.dumps(failed, ensure_ascii=False)}")
            warning = failed.get("error", "") if isinstance(failed, dict) else ""
            assert code == 500 and "原生音频字幕转写失败：" in warning, (code, failed)
            # The config was served from the models folder; the first missing file is another one.
            assert "/models/onnx-community/whisper-tiny/" in warning and "config.json" not in warning, warning
            assert overlay_cues(port) == [("第一句", 0.5, 0.7), ("第二句", 1.5, 0.5)], overlay_cues(port)
            # Without the model's folder the call is refused at once, naming the folder to fill.
            os.remove(os.path.join(model, "config.json"))
            code, missing = http(port, "POST", "/api/bridge", replace, timeout=130)
            text = missing.get("error", "") if isinstance(missing, dict) else ""
            assert code == 500 and "没有安装语音识别模型 whisper-tiny" in text, (code, missing)
            assert "$XDG_DATA_HOME/ai.zentu.desktop/models/onnx-community/whisper-tiny/" in text, text
            assert overlay_cues(port) == [("第一句", 0.5, 0.7), ("第二句", 1.5, 0.5)], overlay_cues(port)
            panel_names_the_models_folder(probe, Window(app, probe), project, work)
        finally:
            end_window_test(app, probe)
    print("captions e2e: ok")


if __name__ == "__main__":
    main()
