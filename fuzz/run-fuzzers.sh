#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (installing it when missing) and runs each for a while on its seed corpus.
# Usage: fuzz/run-fuzzers.sh [build dir] [seconds per target]. Fails when any target finds a crash, a broken rule,
# a leak or a hang; the input that did it is saved under <build dir>/artifacts/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${1:-build-fuzz}
SECONDS_EACH=${2:-300}
TARGETS=(fuzz_receive fuzz_console_display fuzz_file_listing fuzz_upload fuzz_port_names fuzz_command_line
    fuzz_hex_check fuzz_cli_options)

# Only fuzzing needs clang and its runtime libraries (libFuzzer, the sanitizers).
missing=()
for p in clang libclang-rt-14-dev; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing missing packages: ${missing[*]}"
    SUDO=()
    [ "$(id -u)" -eq 0 ] || SUDO=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${SUDO[@]}" apt-get update -qq
    "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLOWIN_FUZZ=ON \
    -DTALLOWIN_SANITIZE=address,undefined >/dev/null
cmake --build "$BUILD_DIR" --target fuzz_targets -j "$(nproc)" -- --no-print-directory

failed=()
for target in "${TARGETS[@]}"; do
    # The seeds stay as committed; what the fuzzer learns goes into a working corpus in the build dir.
    corpus="$BUILD_DIR/corpus/$target"
    artifacts="$BUILD_DIR/artifacts/$target"
    mkdir -p "$corpus" "$artifacts"
    echo "== $target: ${SECONDS_EACH} s"
    # -timeout: one input may take at most 10 s (a hang is a fault); -max_len: inputs up to 64 KiB, enough for
    # several 4096-character lines and long noise before a banner.
    if ! "$BUILD_DIR/fuzz/$target" -max_total_time="$SECONDS_EACH" -timeout=10 -max_len=65536 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" \
        "$corpus" "fuzz/corpus/$target" 2>"$BUILD_DIR/$target.log"; then
        failed+=("$target")
        tail -n 40 "$BUILD_DIR/$target.log"
    else
        grep -E '^stat::number_of_executed_units|^Done' "$BUILD_DIR/$target.log" || true
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "Fuzz targets that failed: ${failed[*]}"
    exit 1
fi
echo "All ${#TARGETS[@]} fuzz targets ran ${SECONDS_EACH} s each without a finding."
