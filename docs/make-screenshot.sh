#!/usr/bin/env bash
# Redraws docs/screenshot.png: the main window connected to the simulated box after "id" and "config" on a p14 part.
# Usage: docs/make-screenshot.sh [build-dir]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}

bash scripts/install-deps.sh
cmake -S . -B "$build_dir" >/dev/null
cmake --build "$build_dir" --target tallowin-screenshot -j "$(nproc)" -- --no-print-directory
# The offscreen platform draws the window exactly as on a screen, without needing one.
QT_QPA_PLATFORM=offscreen "$build_dir/docs/tallowin-screenshot" docs/screenshot.png
echo "docs/screenshot.png redrawn"
