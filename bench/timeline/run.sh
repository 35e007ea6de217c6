#!/usr/bin/env bash
# The timeline panel benchmark in chromium (headless): milliseconds per frame, p50 and p95 over
# 120 frames, while scrolling and while ctrl+wheel zooming a timeline of 1,000 elements on 10 tracks.
# Not a test: run it by hand.   usage: bench/timeline/run.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root/apps/web"
TIMELINE_BENCH=1 JOURNEYS=timeline node e2e/run.mjs | grep -E 'frame p50'
