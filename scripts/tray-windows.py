#!/usr/bin/env python3
"""The installed Windows program under Wine, as a user meets it.

    scripts/tray-windows.py <build-windows dir> <setup.exe> [--starts N] [--screenshots DIR]

In the build's Wine prefix (OSTREL_ROUTER=off, a login server named on
127.0.0.1; the installed program on its own DLLs) on the display in
DISPLAY, with openbox as the window manager and trayer as the xembed
notification area (--tray xembed) or Wine's own tray window (--tray wine):
  1. setup.exe /S installs the program;
  2. it is started from its Start-menu shortcut, N times on a quiet machine
     and N times with every core kept busy (a bounded busy loop per core);
     at each start the tray icon's pixels are the icon's (not an empty
     slot), its menu opens, a double-click shows the window, and the tray
     menu's Quit ends it;
  3. setup.exe /S and setup.exe with its pages run while the program runs:
     each asks it to end (it ends with status 0) and installs; the finish
     page's two boxes start it and write the Run value, and the Run value's
     command line, run as the next log-in runs it, starts it in the tray;
  4. setup.exe /S against a program that does not end (stopped) stops with
     a non-zero status and replaces nothing;
  5. the end of the session (endsession_tool.exe) ends the program started
     in the tray, never shown, with status 0;
  6. the uninstaller asks the running program to end and removes it, its
     files and the Run value.
Prints one line per start (the table) and "tray: passed" at the end. Every
wait has a deadline; no address other than 127.0.0.1 is used.
"""
import argparse
import collections
import os
import signal
import socket
import subprocess
import sys
import time

parser = argparse.ArgumentParser()
parser.add_argument("build")
parser.add_argument("setup")
parser.add_argument("--starts", type=int, default=5)
parser.add_argument("--tray", choices=["xembed", "wine"], default="xembed",
                    help="the notification area: trayer (xembed), or Wine's own tray window")
parser.add_argument("--screenshots")
parser.add_argument("--skip", default="", help="comma-separated steps to leave out: busy,upgrade,session,uninstall")
args = parser.parse_args()
build = os.path.abspath(args.build)
setup = os.path.abspath(args.setup)
skip = set(filter(None, args.skip.split(",")))
DEADLINE = 30.0
APP_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"


def fail(text):
    print("tray: FAILED: " + text, flush=True)
    sys.exit(1)


def note(text):
    print("tray: " + text, flush=True)


def wait_for(predicate, timeout=DEADLINE, step=0.1):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > end:
            return value
        time.sleep(step)


def run(command, **kw):
    return subprocess.run(command, capture_output=True, text=True, errors="replace", **kw)


def wine_run(*command, timeout=120):
    return run([wine, *command], timeout=timeout)


# The build's Wine prefix, but not its wine-run.sh: the installed program
# finds its DLLs and plugins in its own folder, and picks its Qt platform
# itself, as on a user's machine.
for name in ("QT_QPA_PLATFORM", "QT_QPA_FONTDIR", "WINEPATH"):
    os.environ.pop(name, None)
os.environ.update(WINEPREFIX=os.path.join(build, "wineprefix"), WINEDEBUG="-all",
                  WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
wine = "wine"


# --- the desktop: openbox and trayer on the display ------------------------
if not os.environ.get("DISPLAY"):
    fail("no DISPLAY")
# Wine's desktop process looks for an xembed tray when it starts: none of
# this prefix may run from before the tray.
subprocess.run(["wineserver", "-k"], capture_output=True)
subprocess.run(["wineserver", "-w"], capture_output=True, timeout=60)
helpers = []
helpers.append(subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
time.sleep(0.5)  # only so that trayer finds the window manager; nothing waits on it
if args.tray == "xembed":
  helpers.append(subprocess.Popen(
    ["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200", "--heighttype",
     "pixel", "--height", "32", "--transparent", "false", "--tint", "0xdddddd", "--SetDockType", "true"],
    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))


def xdotool(*words):
    return run(["xdotool", *words]).stdout.split()


def geometry(window):
    # Absolute position and size of an X window.
    out = run(["xwininfo", "-id", window]).stdout
    values = {}
    for line in out.splitlines():
        line = line.strip()
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
            if line.startswith(key + ":"):
                values[key] = int(line.split(":")[1])
    if len(values) < 4:
        return None
    return (values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"], values["Height"])


def find_panel():
    found = xdotool("search", "--name", "^panel$")
    return found[0] if found else None


trayer_panel = None
if args.tray == "xembed":
    trayer_panel = wait_for(find_panel, 10)
    if not trayer_panel:
        fail("trayer did not start")


def panel():
    if helpers[-1].poll() is not None:
        fail("trayer ended (status %s)" % helpers[-1].returncode)
    return trayer_panel


def slots():
    """The icon's place in the notification area, as X windows."""
    if args.tray == "wine":
        # Wine's own tray: one window for all icons, shown while it has one.
        return xdotool("search", "--onlyvisible", "--name", "^Wine System Tray$")
    # The icons docked in trayer: Wine's explorer.exe windows in the panel.
    out = run(["xwininfo", "-id", panel(), "-tree"]).stdout
    return [line.split()[0] for line in out.splitlines() if '"explorer.exe"' in line]


def slot_box():
    found = slots()
    if not found:
        return None
    box = geometry(found[0])
    if box and args.tray == "wine":
        # The first icon: a square at the window's left.
        box = (box[0], box[1], box[3], box[3])
    return box


def pixels(box):
    x, y, w, h = box
    png = subprocess.run(["import", "-window", "root", "png:-"], capture_output=True).stdout
    raw = subprocess.run(["convert", "png:-", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-depth", "8", "rgb:-"],
                         input=png, capture_output=True).stdout
    return [tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)]


def drawn(box):
    # The icon is a blue tile with white arrows: an empty slot is one flat
    # colour (the panel's, or black).
    px = pixels(box)
    if not px:
        return False
    background = collections.Counter(px).most_common(1)[0][0]
    other = sum(1 for p in px if p != background)
    blue = sum(1 for (r, g, b) in px if b > r + 60)
    return other * 5 >= len(px) and blue >= 20


def visible(name):
    return xdotool("search", "--onlyvisible", "--name", name)


def menu_windows():
    # Qt's pop-up menu: a small visible window of the program, titled like
    # the application.
    found = []
    for w in xdotool("search", "--onlyvisible", "--class", "ostrel.exe"):
        g = geometry(w)
        if g and g[3] < 120 and g[2] < 300:
            found.append(w)
    return found


def click(box, button, repeat=1):
    x, y, w, h = box
    run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "--repeat", str(repeat), "--delay", "120",
         str(button)])


def shot(name):
    if args.screenshots:
        os.makedirs(args.screenshots, exist_ok=True)
        run(["import", "-window", "root", os.path.join(args.screenshots, name)])


# --- the program -----------------------------------------------------------
login = socket.socket()
login.bind(("127.0.0.1", 0))
login.listen(8)
os.environ.update(OSTREL_ROUTER="off", OSTREL_LOGIN_HOST="127.0.0.1", OSTREL_LOGIN_PORT=str(login.getsockname()[1]))


def five_free_ports():
    # A base with nothing on it or the four ports after it, as the system
    # hands single ports out: a port taken would bring the program's
    # notification up over the tray.
    for _ in range(50):
        with socket.socket() as first:
            first.bind(("127.0.0.1", 0))
            base = first.getsockname()[1]
            if base + 4 > 65535:
                continue
            rest = [socket.socket() for _ in range(4)]
            try:
                for offset, s in enumerate(rest, 1):
                    s.bind(("127.0.0.1", base + offset))
                return base
            except OSError:
                pass
            finally:
                for s in rest:
                    s.close()
    fail("no five free ports")


os.environ["OSTREL_LISTEN_BASE"] = str(five_free_ports())

profile = run([wine, "cmd", "/c", "echo %USERPROFILE%"]).stdout.strip()
local = run([wine, "cmd", "/c", "echo %LOCALAPPDATA%"]).stdout.strip()
installed = local + r"\Programs\Ostrel"
exe = installed + r"\ostrel.exe"
shortcut = profile + r"\AppData\Roaming\Microsoft\Windows\Start Menu\Programs\Ostrel.lnk"
unix_installed = run([wine, "winepath", "-u", installed]).stdout.strip()


def ostrel_pids():
    # The program's processes in this prefix, by the Windows name: other
    # runs on the machine may have programs of that name in prefixes of theirs.
    found = []
    for pid in run(["pgrep", "-f", r"Programs\\Ostrel\\ostrel.exe"]).stdout.split():
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                environment = f.read().split(b"\0")
        except OSError:
            continue
        if ("WINEPREFIX=" + os.environ["WINEPREFIX"]).encode() in environment:
            found.append(int(pid))
    return found


def program_running():
    return bool(ostrel_pids())


def start_from_shortcut():
    # The program inherits start's standard streams: none that are waited on.
    r = subprocess.run([wine, "start", shortcut], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
    if r.returncode != 0:
        fail("start from the shortcut: status %d" % r.returncode)


def start_direct():
    # Started as the shortcut does, but watched: its status and its log.
    return subprocess.Popen([wine, exe], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True, errors="replace", cwd=unix_installed)


def started(why):
    # Started directly, in the tray: its icon is there.
    program = start_direct()
    if not wait_for(lambda: slots(), DEADLINE):
        fail("the program %s did not start" % why)
    return program


def ended_cleanly(program, why):
    # The program's clean end: gone within the wait, with status 0.
    try:
        status = program.wait(timeout=DEADLINE)
    except subprocess.TimeoutExpired:
        fail("the program did not end " + why)
    if status != 0:
        fail("the program ended %s with status %d" % (why, status))


def ask_quit():
    return wine_run(exe, "--quit", timeout=60)


def run_value():
    r = wine_run("reg", "query", APP_KEY, "/v", "Ostrel")
    if r.returncode != 0:
        return None
    for line in r.stdout.splitlines():
        if "REG_SZ" in line:
            return line.split("REG_SZ", 1)[1].strip()
    return None


def silent_setup(timeout=120):
    return wine_run(setup, "/S", timeout=timeout)


def busy(cores):
    # Every core kept busy for at most the given time: loops that end by themselves.
    code = "import time\nend=time.monotonic()+%d\nwhile time.monotonic()<end: pass\n" % 600
    return [subprocess.Popen([sys.executable, "-c", code]) for _ in range(cores)]


def one_start(number, table, load):
    # The icon of the run before has gone (below): every slot now is this run's.
    if slots():
        fail("start %d (%s): the tray holds an icon before the start" % (number, load))
    start_from_shortcut()
    slot = wait_for(lambda: slots(), DEADLINE)
    if not slot:
        fail("start %d (%s): no icon in the tray; running: %s" % (number, load, ostrel_pids()))
    box = wait_for(slot_box, 10)
    icon_ok = bool(wait_for(lambda: drawn(box), 15))
    if not icon_ok:
        # For whoever looks into it: the screen, and what the tray held.
        picture = os.path.join(build, "tray-%s-%s-%d.png" % (args.tray, load, number))
        run(["import", "-window", "root", picture])
        note("start %d (%s): the slot stayed empty; %d slot(s), box %s, screen in %s" % (
            number, load, len(slots()), box, picture))
    if number == 2 and load == "quiet":
        shot("tray-later-start-%s.png" % args.tray)
    menu_ok = False
    click_ok = False
    if icon_ok:
        click(box, 3)
        menu_ok = bool(wait_for(menu_windows, 10))
        run(["xdotool", "key", "Escape"])
        wait_for(lambda: not menu_windows(), 10)
        click(box, 1, repeat=2)
        click_ok = bool(wait_for(lambda: visible("^Ostrel v"), 15))
    table.append((load, number, icon_ok, click_ok, menu_ok))
    print("tray: %s start %d %-5s  icon pixels %-3s  click shows window %-3s  menu opens %-3s" % (
        args.tray, number, load, "ok" if icon_ok else "NO", "ok" if click_ok else "NO", "ok" if menu_ok else "NO"), flush=True)
    # Back to the tray and out through the tray menu's Quit.
    if click_ok:
        for w in visible("^Ostrel v"):
            run(["xdotool", "windowminimize", w])
        box = wait_for(slot_box, 15)
        if box and wait_for(lambda: drawn(box), 10):
            click(box, 3)
            if wait_for(menu_windows, 10):
                run(["xdotool", "key", "Up", "Return"])
    if not wait_for(lambda: not program_running(), 15):
        # A start that could not be reached: ended as an installer would.
        ask_quit()
        if not wait_for(lambda: not program_running(), 15):
            for pid in ostrel_pids():
                os.kill(pid, signal.SIGKILL)
    # Wine takes the icon away after the process has gone, later under load.
    if not wait_for(lambda: not slots(), DEADLINE):
        fail("start %d (%s): the icon stayed in the tray after the end of the run" % (number, load))


children = []
try:
    r = silent_setup()
    if r.returncode != 0:
        fail("the first install: status %d" % r.returncode)
    note("installed into " + installed)

    table = []
    loads = ["quiet"] + ([] if "busy" in skip else ["busy"])
    for load in loads:
        if load == "busy":
            children = busy(os.cpu_count() or 2)
        for number in range(1, args.starts + 1):
            one_start(number, table, load)
        for child in children:
            child.kill()
        children = []
    bad = [row for row in table if not all(row[2:])]
    if bad:
        fail("%d of %d starts could not be reached through the tray" % (len(bad), len(table)))

    if "upgrade" not in skip:
        # Installing again while it runs, silently: asked to end, it ends
        # cleanly, and the files are replaced.
        program = started("for the upgrade")
        r = silent_setup()
        if r.returncode != 0:
            fail("setup /S while it runs: status %d" % r.returncode)
        ended_cleanly(program, "under setup /S")
        note("setup /S while it ran: the program was asked to end, ended with status 0, and setup succeeded")

        # A program that does not end: setup /S stops, non-zero, nothing replaced.
        program = started("for the refused upgrade")
        marker = os.path.join(unix_installed, "ostrel.exe")
        before = os.stat(marker).st_mtime_ns
        for pid in ostrel_pids():
            os.kill(pid, signal.SIGSTOP)
        r = silent_setup()
        for pid in ostrel_pids():
            os.kill(pid, signal.SIGCONT)
        if r.returncode == 0:
            fail("setup /S went on over a program that did not end")
        if os.stat(marker).st_mtime_ns != before:
            fail("setup /S replaced the program although it still ran")
        # Woken up, it is asked again (a request sent while it was stopped
        # may have been dropped with its connection).
        ask_quit()
        try:
            program.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()
        note("setup /S over a program that did not end: status %d, nothing replaced" % r.returncode)

        # With its pages: Next, Install, then the finish page with both boxes
        # checked (on an upgrade the log-in box shows the Run value: made
        # first, as the program's menu item makes it).
        program = started("for the upgrade with pages")
        wine_run("reg", "add", APP_KEY, "/v", "Ostrel", "/t", "REG_SZ", "/d", '"%s"' % exe, "/f")
        run_before = run_value()
        pages = subprocess.Popen([wine, setup], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: visible("Ostrel .* Setup"), DEADLINE):
            fail("setup's window did not come")
        window = visible("Ostrel .* Setup")[0]
        run(["xdotool", "windowactivate", "--sync", window])
        run(["xdotool", "key", "--window", window, "Return"])  # Next on the welcome page
        run(["xdotool", "key", "--window", window, "Return"])  # Install
        ended_cleanly(program, "under setup with its pages")
        # The finish page comes once the files are in.
        marker = os.path.join(unix_installed, "uninstall.exe")
        since = os.stat(marker).st_mtime_ns
        if not wait_for(lambda: os.path.exists(marker) and os.stat(marker).st_mtime_ns != since, DEADLINE):
            fail("setup with its pages did not install")
        time.sleep(3)  # only for the picture: the finish page is drawn after its window is mapped
        shot("finish-page.png")
        run(["xdotool", "key", "--window", window, "Return"])  # Finish
        try:
            pages.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            fail("setup did not end at Finish")
        if pages.returncode != 0:
            fail("setup with its pages: status %d" % pages.returncode)
        want = '"%s"' % exe
        if run_value() != want:
            fail("the Run value is %r, not %r (before: %r)" % (run_value(), want, run_before))
        if not wait_for(lambda: program_running() and slots(), DEADLINE):
            fail("Run Ostrel on the finish page did not start it")
        note("setup with its pages while it ran: asked to end, ended with status 0; the finish page started it "
             "and wrote the Run value " + want)
        ask_quit()
        if not wait_for(lambda: not program_running(), DEADLINE):
            fail("the program started by the finish page did not end on --quit")
        # The next log-in: the shell runs the Run value's command line. Here
        # the command interpreter reads it from a batch file, as it stands in
        # the registry, quotes and all (an argument list would be requoted).
        wait_for(lambda: not slots(), DEADLINE)
        login_batch = os.path.join(build, "log-in.cmd")
        with open(login_batch, "w", newline="\r\n") as f:
            f.write('start "" %s\n' % run_value())
        r = subprocess.run([wine, "cmd", "/c", "Z:" + login_batch.replace("/", "\\")], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        if r.returncode != 0:
            fail("the Run value's command line: status %d" % r.returncode)
        if not wait_for(lambda: program_running() and slots(), DEADLINE):
            fail("the Run value's command line did not start it in the tray")
        box = slot_box()
        if not (box and wait_for(lambda: drawn(box), 15)):
            fail("started by the Run value, its tray icon was not drawn")
        note("the Run value's command line, as at the next log-in, started it in the tray with its icon drawn")
        ask_quit()
        wait_for(lambda: not program_running(), DEADLINE)

    if "session" not in skip:
        # The end of the session for a program in the tray that never showed
        # its window: it ends, with status 0.
        program = started("for the end of the session")
        box = slot_box()
        wait_for(lambda: drawn(box), 15)
        # The tool is a test program of the build: its wine-run.sh finds its DLLs.
        tool = [os.path.join(build, "wine-run.sh"), os.path.join(build, "tests", "platform", "endsession_tool.exe")]
        # Once started: its main window made (hidden), the last of its start.
        if not wait_for(lambda: any(name.endswith("QWindowIcon") for name in
                                    run(tool + ["--list", "ostrel.exe"], timeout=60).stdout.split()), 30):
            fail("the program in the tray has no main window to hear the session")
        told = run(tool + ["ostrel.exe"], timeout=120)
        print(told.stdout.rstrip(), flush=True)
        if told.returncode != 0:
            fail("the end of the session was not taken: " + told.stderr)
        ended_cleanly(program, "in the tray at the end of the session")
        note("the end of the session ended the program in the tray, status 0")

    if "uninstall" in skip:
        sys.exit(0)
    # The uninstaller asks a running program to end too, and takes the Run
    # value with everything else.
    program = started("for the uninstall")
    if run_value() is None:
        wine_run("reg", "add", APP_KEY, "/v", "Ostrel", "/t", "REG_SZ", "/d", '"%s"' % exe, "/f")
    r = wine_run(installed + r"\uninstall.exe", "/S")
    if r.returncode != 0:
        fail("uninstall: status %d" % r.returncode)
    try:
        status = program.wait(timeout=DEADLINE)
    except subprocess.TimeoutExpired:
        fail("the uninstaller did not end the running program")
    if not wait_for(lambda: not os.path.exists(unix_installed), 60):
        fail("the uninstaller left " + unix_installed)
    if run_value() is not None:
        fail("the uninstaller left the Run value")
    note("the uninstaller ended the running program (status %d), removed its files and the Run value" % status)
finally:
    for child in children:
        child.kill()
    for pid in ostrel_pids():
        try:
            os.kill(pid, signal.SIGCONT)
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    for helper in helpers:
        helper.terminate()
print("tray: passed")
