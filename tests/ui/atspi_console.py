#!/usr/bin/python3
"""What a screen reader gets of the console, read through AT-SPI.

Starts a private X server, the simulated box and the program (accessibility on), then, as a screen reader does,
finds the program's console by its accessible name, runs "id" through the window's own accessible controls, reads the
console's text, selects all of it with Ctrl+A and reads the selection and the caret back.

Usage: dbus-run-session -- /usr/bin/python3 atspi_console.py PROGRAM BOXSIM   (needs at-spi2-core, python3-pyatspi,
xvfb, xdotool; exit 0 when every check holds)
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def wait_for(what, check, timeout=20.0):
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            fail("timed out waiting for " + what)
        time.sleep(0.2)


def start_x_server():
    # -displayfd: the server picks a free display and writes its number once it accepts clients.
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as reader:
        number = reader.readline().strip()
    if not number:
        fail("Xvfb reported no display")
    return server, ":" + number


def walk(accessible, depth=0):
    """Every accessible below accessible, depth first; dead or odd children are skipped."""
    if accessible is None or depth > 40:
        return
    yield accessible
    try:
        count = accessible.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = accessible.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def find(root, role_names, name):
    for accessible in walk(root):
        try:
            if accessible.getRoleName() in role_names and accessible.name == name:
                return accessible
        except Exception:
            continue
    return None


def is_enabled(root, name):
    import pyatspi
    control = find(root, ("push button", "button"), name)
    return control is not None and control.getState().contains(pyatspi.STATE_ENABLED)


def press(root, role_names, name):
    control = wait_for('"%s"' % name, lambda: find(root, role_names, name))
    action = control.queryAction()
    action.doAction(0)


def main():
    if len(sys.argv) != 3:
        fail("usage: atspi_console.py PROGRAM BOXSIM")
    program, boxsim = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            fail(tool + " is missing; scripts/install-deps.sh installs it")
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        fail("no D-Bus session bus; run under dbus-run-session")

    processes = []
    home = tempfile.TemporaryDirectory()
    try:
        server, display = start_x_server()
        processes.append(server)
        os.environ["DISPLAY"] = display

        box = subprocess.Popen([boxsim], stdout=subprocess.PIPE, text=True)
        processes.append(box)
        ready = box.stdout.readline()
        if "ready on" not in ready:
            fail("the simulated box did not start: " + ready)
        port = ready.split()[-1]

        runtime = os.path.join(home.name, "runtime")
        os.mkdir(runtime, 0o700)
        environment = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                           XDG_RUNTIME_DIR=runtime, HOME=home.name)
        environment.pop("WAYLAND_DISPLAY", None)
        app = subprocess.Popen([program], env=environment, cwd=home.name)
        processes.append(app)

        import pyatspi  # only now: it talks to the accessibility bus of this session

        def program_root():
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                child = desktop.getChildAtIndex(i)
                try:
                    if child is not None and child.get_process_id() == app.pid:
                        return child
                except Exception:
                    continue
            return None

        root = wait_for("the program on the accessibility bus", program_root, 30)
        console = wait_for("the console by its name", lambda: find(program_root(), ("text", "entry"), "Console"))
        text = console.queryText()
        if not console.getState().contains(pyatspi.STATE_MULTI_LINE):
            fail("the console is not reported as multi-line text")

        # Connect and run "id" on a p14 part through the window's accessible controls, as a screen reader user can.
        port_field = wait_for("the port field", lambda: next(
            (a for a in walk(root) if a.getRoleName() in ("text", "entry") and a.name != "Console"
             and a.getState().contains(pyatspi.STATE_EDITABLE) and a.getState().contains(pyatspi.STATE_ENABLED)),
            None))
        port_field.queryEditableText().setTextContents(port)
        press(root, ("push button", "button"), "Open")
        wait_for("the commands to be enabled after connecting", lambda: is_enabled(root, "id"))
        press(root, ("radio button",), "p14")
        press(root, ("push button", "button"), "id")
        shown = wait_for("the reply to id", lambda: (lambda t: t if "Device ID: 2B45" in t else None)(
            text.getText(0, -1)))
        if text.characterCount != len(shown):
            fail("character count %d for a text of %d characters" % (text.characterCount, len(shown)))
        line_start = shown.index("Device ID")
        line, start, end = text.getTextAtOffset(line_start + 3, pyatspi.TEXT_BOUNDARY_LINE_START)
        if not line.startswith("Device ID: 2B45 rev 5 (PIC16F1827)"):
            fail("the line at the reply reads %r" % line)

        # Select All as a user does: a click into the console, then Ctrl+A.
        extents = console.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        subprocess.run(["xdotool", "mousemove", "--sync", str(extents.x + extents.width // 2),
                        str(extents.y + extents.height // 2), "click", "1"], check=True)
        time.sleep(0.5)
        subprocess.run(["xdotool", "key", "ctrl+a"], check=True)
        selection = wait_for("a selection", lambda: text.getNSelections() == 1 and text.getSelection(0))
        count = text.characterCount
        if tuple(selection) != (0, count):
            fail("Select All gives the selection %r of %d characters" % (tuple(selection), count))
        if text.caretOffset != count:
            fail("the caret is at %d, not at the selection's end %d" % (text.caretOffset, count))
        print("PASS: console text of %d characters read, selection and caret after Select All" % count)
    finally:
        for process in reversed(processes):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
        home.cleanup()


if __name__ == "__main__":
    main()
