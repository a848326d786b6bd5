#!/usr/bin/env bash
# Starts the simulated box on a pseudo-terminal, tells the user which port to open, and runs the program.
set -euo pipefail
build_dir=${1:-build}
sim="$build_dir/tools/boxsim/tallowin-boxsim"
app="$build_dir/app/tallowin"

fifo=$(mktemp -u)
mkfifo "$fifo"
"$sim" >"$fifo" &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; rm -f "$fifo"' EXIT
exec 3<"$fifo"
read -r first_line <&3
port=${first_line##* }
echo
echo "  The simulated box is on $port"
echo "  Type $port into the port box of Tallowin and press \"Open\"."
echo
cat <&3 >/dev/null &
"$app"
