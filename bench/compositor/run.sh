#!/usr/bin/env bash
# The GPU compositor benchmark: milliseconds per composited 1920x1080 frame with 1, 4 and 8
# layers, with and without a blur pair (sigma 10) and a feathered mask (40 px), plus one video
# layer under one text layer, and per exported frame of the export bench's projects (decoded
# pictures uploaded as planes, captions, a crossfade on 720x1280, a blurred clip at sigma 3 and 10).
# Each frame is followed by a one-pixel read, so the GPU work is inside the figure. The same page code (apps/web/e2e/harnesses/support/compositor-bench.ts) runs in
#   window   - the real window (WebKitGTK, WebGL2 on Mesa llvmpipe) under Xvfb, and
#   chromium - Debian's chromium headless (WebGL2 on SwiftShader).
# Not a test: run it by hand after scripts/build.
#   usage: [FRAMES=5] [ONLY=text] bench/compositor/run.sh [window|chromium|both]   (ONLY: rows whose name contains it)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"
which="${1:-both}"
frames="${FRAMES:-5}"  # frames measured per row, after three unmeasured ones
only="${ONLY:-}"

if [[ "$which" == window || "$which" == both ]]; then
  echo "== real window (WebKitGTK under Xvfb)"
  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
    python3 "$root/apps/desktop/tests/e2e/compositor_e2e.py" "$build_dir/apps/desktop/zentu-desktop" \
    "$root/apps/desktop/tests/e2e/compositor_page.js" "$root/apps/web" --bench "$frames" "$only" 2>/dev/null | grep -E 'bench|context:'
fi
if [[ "$which" == chromium || "$which" == both ]]; then
  echo "== chromium (headless, SwiftShader)"
  (cd "$root/apps/web" && COMPOSITOR_BENCH="$frames" COMPOSITOR_BENCH_ONLY="$only" JOURNEYS=compositor node e2e/run.mjs) | grep -E 'bench'
fi
