#!/usr/bin/env bash
# Runs every benchmark program of a build on the offscreen platform and prints their figures next to the goals.
set -u

build_dir="${1:-build}"
bench_dir="$build_dir/bench"
if [ ! -d "$bench_dir" ]; then
    echo "run-benchmarks: no benchmark programs under $bench_dir (build first)" >&2
    exit 1
fi

# GTKTerm reads the console flood beside the window; only the benchmarks need it, so it is installed here.
if ! command -v gtkterm >/dev/null; then
    echo "Installing gtkterm for the console flood's comparison"
    if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
    export DEBIAN_FRONTEND=noninteractive
    { "${sudo[@]}" apt-get update -qq && "${sudo[@]}" apt-get install -y -qq --no-install-recommends gtkterm; } >/dev/null ||
        echo "run-benchmarks: gtkterm could not be installed; the flood figure stands alone" >&2
fi

# CuteCom is the reference for the start-up to a mapped window on Xvfb; installed here for the same reason.
if ! command -v cutecom >/dev/null; then
    echo "Installing cutecom for the start-up comparison"
    if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
    export DEBIAN_FRONTEND=noninteractive
    { "${sudo[@]}" apt-get update -qq && "${sudo[@]}" apt-get install -y -qq --no-install-recommends cutecom; } >/dev/null ||
        echo "run-benchmarks: cutecom could not be installed; the start-up figure stands alone" >&2
fi

export QT_QPA_PLATFORM=offscreen
# The offscreen platform's notices about what it cannot do would come out between the figures.
export QT_LOGGING_RULES="${QT_LOGGING_RULES:-qt.qpa.*=false}"

echo "Benchmarks ($(nproc) cores; CPU figures are disturbed by anything else running, e.g. a compiler)"
if command -v picocom >/dev/null; then
    echo "The paced console figure is set beside picocom's ($(command -v picocom)) for the same stream."
    echo "The paced console figure is measured with the window on a private Xvfb (xcb), as users see it."
    echo "The console flood is set beside GTKTerm's on Xvfb, where GTKTerm runs."
else
    echo "picocom is not installed (scripts/install-deps.sh installs it): the paced console figure stands alone."
fi
echo
status=0
# A fixed order, cheapest first; any further bench_* program runs after them.
order=(bench_startup bench_exchange bench_upload bench_console)
for prog in "$bench_dir"/bench_*; do
    name="$(basename "$prog")"
    [[ -x "$prog" && -f "$prog" ]] || continue
    [[ " ${order[*]} " == *" $name "* ]] || order+=("$name")
done
for name in "${order[@]}"; do
    prog="$bench_dir/$name"
    [ -x "$prog" ] || continue
    echo "== $name"
    start=$(date +%s%N)
    # Each program is bounded, so a hang cannot stall the whole run. The console's paced rounds (on a private
    # Xvfb, where the window paints as for a user) alone take some two minutes, its floods with GTKTerm's up to a
    # minute more.
    limit=150
    [ "$name" = bench_console ] && limit=420
    timeout --kill-after=5 "$limit" "$prog"
    rc=$?
    end=$(date +%s%N)
    if [ "$rc" -ne 0 ]; then
        echo "  ($name ended with status $rc)"
        status=1
    fi
    echo "  ($(( (end - start) / 100000000 / 10 )).$(( (end - start) / 100000000 % 10 )) s)"
    echo
done
exit $status
