#!/usr/bin/env bash
# Redraws docs/screenshot.png: the main window connected to the simulated box after "id" and "config" on a p14 part;
# and docs/screenshot-scale2.png: the same journey on an X server with the window at QT_SCALE_FACTOR=2, taken from the
# screen, to check that icons, the Busy lamp and the console's characters stay crisp on high-density screens.
# Usage: docs/make-screenshot.sh [build-dir]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}

bash scripts/install-deps.sh
cmake -S . -B "$build_dir" >/dev/null
cmake --build "$build_dir" --target tallowin-screenshot tallowin tallowin-boxsim -j "$(nproc)" -- --no-print-directory
# The offscreen platform draws the window exactly as on a screen, without needing one.
QT_QPA_PLATFORM=offscreen "$build_dir/docs/tallowin-screenshot" docs/screenshot.png
echo "docs/screenshot.png redrawn"

# At scale 2 the program runs on a private X server and is driven through its accessible controls (AT-SPI), as in
# tests/ui/atspi_console.py; the picture is the screen's, cropped to the window.
dbus-run-session -- /usr/bin/python3 - "$build_dir/app/tallowin" "$build_dir/tools/boxsim/tallowin-boxsim" \
    docs/screenshot-scale2.png <<'PYTHON'
import os, subprocess, sys, tempfile, time
program, boxsim, output = (os.path.abspath(a) for a in sys.argv[1:4])

def wait_for(what, check, timeout=30.0):
    deadline = time.monotonic() + timeout
    while not (value := check()):
        if time.monotonic() > deadline:
            sys.exit("make-screenshot: timed out waiting for " + what)
        time.sleep(0.2)
    return value

read_end, write_end = os.pipe()
server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1200x24", "-nolisten", "tcp"],
                          pass_fds=(write_end,), stderr=subprocess.DEVNULL)
os.close(write_end)
os.environ["DISPLAY"] = ":" + os.fdopen(read_end).readline().strip()
box = subprocess.Popen([boxsim], stdout=subprocess.PIPE, text=True)
port = box.stdout.readline().split()[-1]
home = tempfile.mkdtemp()
os.mkdir(os.path.join(home, "runtime"), 0o700)
app = subprocess.Popen([program], cwd=home, env=dict(os.environ, QT_QPA_PLATFORM="xcb", QT_SCALE_FACTOR="2",
                       QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", XDG_RUNTIME_DIR=os.path.join(home, "runtime")))
try:
    import pyatspi

    def all_below(a, depth=0):
        yield a
        for i in range(a.childCount if depth < 40 else 0):
            child = a.getChildAtIndex(i)
            if child is not None:
                yield from all_below(child, depth + 1)

    def root():
        desktop = pyatspi.Registry.getDesktop(0)
        return next((c for c in (desktop.getChildAtIndex(i) for i in range(desktop.childCount))
                     if c is not None and c.get_process_id() == app.pid), None)

    def control(role, name):
        return wait_for(name, lambda: next((a for a in all_below(root()) if a.getRoleName() == role and a.name == name),
                                           None))

    def enabled(name):
        return control("push button", name).getState().contains(pyatspi.STATE_ENABLED)

    wait_for("the program", root)
    port_field = wait_for("the port field", lambda: next(
        (a for a in all_below(root()) if a.getRoleName() == "text" and a.name != "Console"
         and a.getState().contains(pyatspi.STATE_ENABLED) and a.getState().contains(pyatspi.STATE_EDITABLE)), None))
    port_field.queryEditableText().setTextContents(port)
    control("push button", "Open").queryAction().doAction(0)
    wait_for("the connection", lambda: enabled("id"))
    control("radio button", "p14").queryAction().doAction(0)
    control("radio button", "lvp").queryAction().doAction(0)
    for command in ("id", "config"):
        time.sleep(1)
        wait_for(command + " enabled", lambda: enabled(command))
        control("push button", command).queryAction().doAction(0)
    console = control("text", "Console").queryText()
    wait_for("the reply to config", lambda: "onfig" in console.getText(0, -1).split("config", 1)[-1])
    time.sleep(1)
    # Qt reports places in device-independent pixels; the screen's picture is in device pixels.
    frame = control("frame", "Tallowin Ver.5.8").queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["import", "-window", "root", "-crop",
                    "%dx%d+%d+%d" % (2 * frame.width, 2 * frame.height, 2 * frame.x, 2 * frame.y), "+repage", output],
                   check=True)
finally:
    for process in (app, box, server):
        process.terminate()
        process.wait()
PYTHON
echo "docs/screenshot-scale2.png redrawn"
