#!/usr/bin/env python3
"""The roads a composed picture can take into the web view's video encoder, in the real window.

  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \\
      python3 bench/export-page/encoder_inputs.py build/apps/desktop/zentu-desktop

For each road (a VideoFrame from an RGBA or I420 buffer, from a GPU-backed or memory-backed 2D
canvas, from a WebGL canvas drawn as shown or with its rows from the top) it prints the
milliseconds to make one 1080p frame, how many of 4 frames the H.264 encoder gave back, and the
decoded frames' top-left and bottom-left pixels (a red of the frame's own above a green band at the
bottom when the road is sound: red 200, 160, 120, 80 for frames 0 to 3). It also says whether the
web view's WebAssembly takes SIMD.
"""
import json
import os
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "apps", "desktop", "tests", "e2e"))
import e2e_support  # noqa: E402
from e2e_support import App, app_env, free_port  # noqa: E402

# Six roads of ten frames each and an encode and decode apiece outlast the tests' usual wait.
e2e_support.TIMEOUT = 240.0


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    if not os.environ.get("DISPLAY"):
        sys.exit("run me under xvfb-run")
    with tempfile.TemporaryDirectory(prefix="zentu-encoder-inputs-", ignore_cleanup_errors=True) as work:
        env = app_env(work, free_port(), free_port(), ZENTU_TEST_PAGE_SCRIPT=os.path.join(here, "encoder_inputs.js"))
        app = App(sys.argv[1], env)
        try:
            line = app.wait_line(lambda l: l.startswith("zentu-test-hook") and '"again"' not in l, "the page script")
        finally:
            app.stop()
    if not line.startswith("zentu-test-hook: "):
        sys.exit(line)
    for name, road in json.loads(line[len("zentu-test-hook: "):]).items():
        if isinstance(road, str):
            print(f"{name}: {road}")
            continue
        shown = " ".join(f"{ts}:{top}/{bottom}" for ts, top, bottom in road["shown"])
        print(f"{name}: {road['makeMs']} ms a frame, {road['encoded']} of 4 encoded; shown {shown}")


if __name__ == "__main__":
    main()
