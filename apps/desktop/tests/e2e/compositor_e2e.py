#!/usr/bin/env python3
"""The GPU compositor in the real window under Xvfb (WebKitGTK, WebGL2 on Mesa llvmpipe).

The browser harness of the compositor journeys is bundled into one classic script and run by the
shell's test hook: a table of small frames (every blend mode, rotations with flips, hard, feathered
and inverted masks, blurs, a scene effect) is drawn on the GPU and held pixel by pixel against the
CPU reference of the same frame, then the upload paths, the error texts, the stand-alone operations
and recovery from a lost context are checked; last, a screenshot holds that the window shows the
newest frame drawn just after a resize. With --bench it prints the 1080p benchmark instead
of asserting only.

usage: compositor_e2e.py <zentu-desktop> <compositor_page.js> <apps/web dir> [--bench [FRAMES [ONLY]]]
"""
import base64
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_support  # noqa: E402
from e2e_support import TIMEOUT, App, app_env, free_port  # noqa: E402

LOST = "The GPU context was lost. Call initializeGpu() again."


# Short colour-bar clips the page decodes through both of the frame cache's roads: as ffmpeg
# writes them (no colour description) and tagged BT.709.
CLIPS = {
    "bars": [],
    "grad": "testsrc2",
    "bars709": ["-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv"],
}


def make_clips(work):
    clips = {}
    for name, tags in CLIPS.items():
        src = "smptebars"
        if isinstance(tags, str):
            src, tags = tags, []
        path = os.path.join(work, f"{name}.mp4")
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"{src}=size=640x360:rate=30:duration=1",
                        "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", *tags, path], check=True)
        with open(path, "rb") as f:
            clips[name] = base64.b64encode(f.read()).decode("ascii")
    return clips


def build_script(work, page_file, web_dir, bench, only=""):
    bundle = os.path.join(work, "harness.js")
    subprocess.run(["node", os.path.join(web_dir, "e2e", "bundle-harness.mjs"), "compositor", bundle],
                   cwd=web_dir, check=True, stdout=subprocess.DEVNULL)
    generated = os.path.join(web_dir, "src", "base", "wasm", "generated")
    wasm = {}
    for key, name in (("module", "vistrel.wasm"), ("reference", "vistrel-reference.wasm")):
        with open(os.path.join(generated, name), "rb") as f:
            wasm[key] = base64.b64encode(f.read()).decode("ascii")
    with open(bundle, encoding="utf-8") as f:
        harness = f.read()
    with open(page_file, encoding="utf-8") as f:
        page = f.read()
    hook = os.path.join(work, "compositor_page.js")
    with open(hook, "w", encoding="utf-8") as f:
        f.write(f"window.__zentuCompositorWasm = {json.dumps(wasm)};\n")
        f.write(f"window.__zentuCompositorBench = {json.dumps(bench)};\n")
        f.write(f"window.__zentuCompositorBenchOnly = {json.dumps(only)};\n")
        f.write(f"window.__zentuCompositorClips = {json.dumps(make_clips(work))};\n")
        f.write(harness + "\n" + page)
    return hook


def screen_centre(work):
    """The colour the X server shows at the screen's centre, where the page left the compositor
    canvas over the whole window; taken again while it is not yet green."""
    width, height = (int(v) for v in subprocess.run(["xdotool", "getdisplaygeometry"], check=True,
                                                     capture_output=True, text=True).stdout.split())
    shot = os.path.join(work, "screen.png")
    deadline = time.monotonic() + TIMEOUT
    while True:
        subprocess.run(["import", "-window", "root", shot], check=True)
        pixel = subprocess.run(["convert", shot, "-crop", f"1x1+{width // 2}+{height // 2}", "-depth", "8", "rgb:-"],
                               check=True, capture_output=True).stdout
        if tuple(pixel) == (0, 255, 0) or time.monotonic() > deadline:
            return list(pixel)
        time.sleep(0.5)


def main():
    binary, page_file, web_dir = sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3])
    extra = sys.argv[4:]
    # --bench [FRAMES [ONLY]]: frames measured per benchmark row (0 = no benchmark), and the rows
    # whose name contains ONLY.
    bench = (int(extra[1]) if len(extra) > 1 else 10) if extra[:1] == ["--bench"] else 0
    only = extra[2] if bench and len(extra) > 2 else ""
    assert os.environ.get("DISPLAY"), "run me under xvfb-run"
    # The page decodes and compares video frames too: on a loaded machine that takes a while.
    e2e_support.TIMEOUT = 600.0 if bench else 120.0
    with tempfile.TemporaryDirectory(prefix="zentu-compositor-e2e-", ignore_cleanup_errors=True) as work:
        hook = build_script(work, page_file, web_dir, bench, only)
        env = app_env(work, free_port(), free_port(), ZENTU_TEST_PAGE_SCRIPT=hook)
        app = App(binary, env, echo_width=200)

        def first_report(line):
            return line.startswith("zentu-test-hook") and '"again"' not in line

        try:
            line = app.wait_line(first_report, "from the page script")
            shown = screen_centre(work)
        finally:
            app.stop()
        assert line.startswith("zentu-test-hook: "), line
        result = json.loads(line[len("zentu-test-hook: "):])

    assert "error" not in result, result.get("error")
    print(f"context: {result['version']}")
    for row in result["table"]:
        print(f"  {row['name']}: inside {row['maxInside']}, edges {row['maxEdge']}")
    failing = [row for row in result["table"] if row.get("error") or row["maxInside"] > 2]
    assert not failing, failing
    assert len(result["table"]) >= 35, len(result["table"])

    kept = result["featherKept"]
    assert max(kept.values()) <= 2, kept

    uploads = result["uploads"]
    assert uploads["patternDiff"] == 0 and uploads["element"] == 0 and uploads["bitmap"] == 0, uploads
    assert uploads.get("videoFrame", 0) <= 2, uploads
    assert abs(uploads["straightRed"] - 100) <= 1 and abs(uploads["straightGreen"] - 50) <= 1, uploads
    assert uploads["scaledRed"] == 10, uploads
    assert result["orientation"] <= 2, result["orientation"]
    assert result["readBack"] == {"vsShown": 0, "canvasKept": 0}, result["readBack"]

    errors = result["errors"]
    assert errors["released"] == "Unknown texture id 'photo'", errors
    assert errors["unknownShader"] == "Unknown effect shader 'sharpen'", errors
    assert errors["badMode"] == "Unknown blend mode 'add'", errors
    assert errors["afterErrors"] == "ok", errors
    assert json.loads(errors["profileAfter"]) == [
        "wasm.deserialize", "wasm.surfaceConfigure", "wasm.compositeToTexture", "wasm.presentToSurface",
        "wasm.renderFrameToSurface"], errors

    standalone = result["standalone"]
    assert standalone["effect"] <= 2 and standalone["featherAlpha"] <= 2, standalone

    yuv = result["yuvUploads"]
    print(f"yuv uploads: {yuv}")
    assert all(isinstance(v, int) and v <= 2 for k, v in yuv.items() if k not in ("shortBytes", "badShown")), yuv
    assert yuv["shortBytes"] == "uploadYuvTexture: plane 0 does not fit the picture's bytes", yuv
    assert yuv["badShown"] == "uploadYuvTexture: width and height must be whole numbers from 1 to 65535", yuv
    partial = result["partialLayers"]
    print(f"partial layers: {partial}")
    for name, row in partial.items():
        assert isinstance(row, dict), (name, row)
        assert row["same"] == 0 and row["sameRead"] == 0 and row["sameCapture"] == 0, (name, row)
        assert max(row["first"], row["second"], row["moved"]) <= 2, (name, row)
    for name, row in result["decodedRoads"].items():
        print(f"decoded {name}: {row}")
    # A decoded frame converted from its planes shows what the 2-D draw of the same frame showed,
    # to within the draw's own fixed-point rounding; the other matrix would be far off.
    for name, row in result["decodedRoads"].items():
        assert isinstance(row, dict) and row["planar"], (name, row)
        assert row["maxDiff"] <= 4, (name, row)
        assert max(row["maxDiffBt601"], row["maxDiffBt709"]) > 20, (name, row)

    loss = result["contextLoss"]
    print(f"context loss: {loss}")
    if "skipped" not in loss:
        assert loss["render"] == LOST and loss["upload"] == LOST, loss
        assert loss["afterRecovery"] == "ok", loss

    # The window shows the newest frame, also when it is the first after a resize (a paused preview
    # after playing at a smaller size), not an earlier one nor an empty canvas.
    print(f"window centre: {shown}, expected {result['onScreen']['expected']}")
    assert all(abs(a - b) <= 2 for a, b in zip(shown, result["onScreen"]["expected"])), shown

    for row in result.get("bench", []):
        print(f"  bench {row['name']}: mean {row['meanMs']} ms, median {row['medianMs']} ms")
    print("compositor e2e: ok")


if __name__ == "__main__":
    main()
