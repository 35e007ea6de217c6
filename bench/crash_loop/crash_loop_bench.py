#!/usr/bin/env python3
"""The crash loop's long form: at least 60 cycles of start, create, import, apply two clips and
reopen, each cut by SIGKILL at a random moment, then a clean start that must open every
acknowledged project with its two clips. Its figures (cycles, acknowledged projects, reopened
projects, failures, seconds) are printed on the last line; the reference is the zero failures the
short form in ctest expects.

  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \\
      python3 bench/crash_loop/crash_loop_bench.py build/apps/desktop/zentu-desktop [cycles=60] [seed]
"""
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
loop = os.path.join(here, "..", "..", "apps", "desktop", "tests", "e2e", "crash_loop_e2e.py")

if __name__ == "__main__":
    binary = sys.argv[1]
    cycles = max(60, int(sys.argv[2])) if len(sys.argv) > 2 else 60
    sys.exit(subprocess.call([sys.executable, loop, binary, str(cycles), *sys.argv[3:]]))
