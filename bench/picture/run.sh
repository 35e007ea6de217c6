#!/usr/bin/env bash
# The picture pipeline benchmark in chromium (headless, SwiftShader WebGL2, software decoding):
# decoded frames per second of the frame cache alone reading a 1920x1080 30 fps H.264 clip
# forwards, and milliseconds per preview frame (resolve, decode, texture upload, composite) of a
# 1080p tree with that clip under a caption, p50 and p95 over 90 frames.
# Not a test: run it by hand.   usage: bench/picture/run.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root/apps/web"
PICTURE_BENCH=1 JOURNEYS=picture node e2e/run.mjs | grep -E 'frame cache alone|render per frame|p50 .* p95'
