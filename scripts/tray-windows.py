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
With --install pages the first install goes through setup's pages instead
(its finish page starts the program), and with --restarts, --cycles and
--idle a soak follows step 2, once for each load in --loads (machine: as the
machine is; stress: stress-ng's CPU, I/O and memory workers besides): starts
from the shortcut, each --gap seconds after the last run's --quit, the icon
judged --judge seconds after the start; double-click and minimise cycles,
the icon judged after each minimise; a wait in the tray with the icon looked
at every second (with --activity while clients go through the relay, so that
its tip changes), a slot undrawn for 10 s counting as lost. --fresh makes the prefix anew once the tray is up, and
--trace keeps Wine's tray trace (WINEDEBUG=+systray) of every process in
tray-trace-<tag>.log, each step marked. A slot not drawn keeps the screen
and the trace from its step on (tray-blank-*.png, *.trace) in the build
folder; the soak's table ends the run, which fails if any icon was not
drawn (one drawn within 10 s after the judging time counts as late, not as
a failure).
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
import threading
import time

import winecheck

parser = argparse.ArgumentParser()
parser.add_argument("build")
parser.add_argument("setup")
parser.add_argument("--starts", type=int, default=5)
parser.add_argument("--tray", choices=["xembed", "wine"], default="xembed",
                    help="the notification area: trayer (xembed), or Wine's own tray window")
parser.add_argument("--screenshots")
parser.add_argument("--skip", default="", help="comma-separated steps to leave out: busy,upgrade,session,uninstall")
parser.add_argument("--prefix", help="the Wine prefix (default: the build's); made afresh with --fresh")
parser.add_argument("--fresh", action="store_true", help="a new prefix, made before the tray starts")
parser.add_argument("--install", choices=["silent", "pages"], default="silent",
                    help="the first install: setup /S, or setup's pages as a user goes through them (Run Ostrel "
                         "on the finish page starts the program)")
parser.add_argument("--restarts", type=int, default=0,
                    help="starts from the shortcut, each a short gap after the last run's --quit")
parser.add_argument("--gap", type=float, default=2.0, help="seconds between a --quit and the next start")
parser.add_argument("--judge", type=float, default=5.0, help="seconds after a start by which the icon is drawn")
parser.add_argument("--cycles", type=int, default=0, help="double-click and minimise cycles of one run")
parser.add_argument("--idle", type=float, default=0, help="seconds in the tray with the icon looked at throughout")
parser.add_argument("--activity", action="store_true",
                    help="during the wait in the tray, a client connects through the relay every second or two, so "
                         "that the icon's tip changes while it is in the tray")
parser.add_argument("--loads", default="machine",
                    help="loads for the restarts, cycles and idle wait: machine (as it is), stress (stress-ng)")
parser.add_argument("--trace", action="store_true",
                    help="Wine's tray trace (WINEDEBUG=+systray) of every process, kept in the build folder")
parser.add_argument("--stress-cpu", type=int, default=0, help="stress-ng's CPU workers (default: one a core)")
parser.add_argument("--tag", default="", help="a name for this run in the names of what it keeps")
args = parser.parse_args()
build = os.path.abspath(args.build)
setup = os.path.abspath(args.setup)
skip = set(filter(None, args.skip.split(",")))
DEADLINE = 30.0
APP_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"


report = winecheck.Report("tray")
fail = report.fail
note = report.note
run = winecheck.run


def wait_for(predicate, timeout=DEADLINE, step=0.1):
    return winecheck.wait_for(predicate, timeout, step)


def wine_run(*command, timeout=120):
    return subprocess.run([wine, *command], stdout=subprocess.PIPE, stderr=wine_err, text=True, errors="replace",
                          timeout=timeout)


# The build's Wine prefix, but not its wine-run.sh: the installed program
# finds its DLLs and plugins in its own folder, and picks its Qt platform
# itself, as on a user's machine.
for name in ("QT_QPA_PLATFORM", "QT_QPA_FONTDIR", "WINEPATH"):
    os.environ.pop(name, None)
prefix = os.path.abspath(args.prefix) if args.prefix else os.path.join(build, "wineprefix")
os.environ.update(WINEPREFIX=prefix, WINEDEBUG="+pid,+timestamp,+systray" if args.trace else "-all",
                  WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
wine = "wine"
tag = args.tag or args.tray
# Wine's trace goes to the standard error of its processes; the desktop
# process (explorer.exe, which holds the tray) inherits that of the process
# that started it. Every Wine process of this run writes into one file, each
# step of the run marked in it.
trace_path = os.path.join(build, "tray-trace-%s.log" % tag)
trace = open(trace_path, "ab") if args.trace else None
wine_err = trace if trace else subprocess.DEVNULL


def mark(text):
    """A line in the trace; returns where it starts, for a copy of what follows."""
    if not trace:
        return 0
    at = os.path.getsize(trace_path)
    trace.write(("=== tray-windows: %s (%s)\n" % (text, time.strftime("%H:%M:%S"))).encode())
    trace.flush()
    return at


def keep_trace(since, name):
    # The trace from the given step on, beside its screenshot.
    if not trace:
        return None
    trace.flush()
    path = os.path.join(build, name)
    with open(trace_path, "rb") as f:
        f.seek(max(0, since))
        data = f.read()
    with open(path, "wb") as f:
        f.write(data)
    return path


# --- the desktop: openbox and trayer on the display ------------------------
if not os.environ.get("DISPLAY"):
    fail("no DISPLAY")
# Wine's desktop process looks for an xembed tray when it starts: none of
# this prefix may run from before the tray.
subprocess.run(["wineserver", "-k"], capture_output=True)
subprocess.run(["wineserver", "-w"], capture_output=True, timeout=60)
if args.fresh:
    subprocess.run(["rm", "-rf", prefix])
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


def slot_box(found=None):
    found = found if found is not None else slots()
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


def tray_shot(name):
    # The notification area alone, twice its size.
    if not args.screenshots:
        return
    # trayer's panel, or Wine's tray window with all its icons.
    found = [panel()] if args.tray == "xembed" else slots()
    area = geometry(found[0]) if found else None
    if not area:
        return shot(name)
    os.makedirs(args.screenshots, exist_ok=True)
    x, y, w, h = area
    png = subprocess.run(["import", "-window", "root", "png:-"], capture_output=True).stdout
    subprocess.run(["convert", "png:-", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-scale", "200%",
                    os.path.join(args.screenshots, name)], input=png, capture_output=True)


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

mark("the prefix " + prefix)
if args.fresh:
    # Made now that the tray is there, as on a desktop that has one.
    wine_run("wineboot", "--init", timeout=300)
    fonts = os.path.join(prefix, "drive_c", "windows", "Fonts")
    for font in ("LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf"):
        source = os.path.join("/usr/share/fonts/truetype/liberation2", font)
        if os.path.exists(source):
            subprocess.run(["cp", source, fonts])
profile = wine_run("cmd", "/c", "echo %USERPROFILE%").stdout.strip()
local = wine_run("cmd", "/c", "echo %LOCALAPPDATA%").stdout.strip()
installed = local + r"\Programs\Ostrel"
exe = installed + r"\ostrel.exe"
shortcut = profile + r"\AppData\Roaming\Microsoft\Windows\Start Menu\Programs\Ostrel.lnk"
unix_installed = wine_run("winepath", "-u", installed).stdout.strip()


def ostrel_pids():
    return winecheck.ostrel_pids(prefix)


def program_running():
    return bool(ostrel_pids())


def start_from_shortcut():
    # The program inherits start's standard streams: none that are waited on.
    r = subprocess.run([wine, "start", shortcut], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=wine_err, timeout=60)
    if r.returncode != 0:
        fail("start from the shortcut: status %d" % r.returncode)


def start_direct():
    # Started as the shortcut does, but watched: its status and its log.
    return subprocess.Popen([wine, exe], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=trace or subprocess.PIPE,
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
    since = mark("%s start %d" % (load, number))
    start_from_shortcut()
    slot = wait_for(lambda: slots(), DEADLINE)
    if not slot:
        fail("start %d (%s): no icon in the tray; running: %s" % (number, load, ostrel_pids()))
    box = wait_for(slot_box, 10)
    icon_ok = bool(wait_for(lambda: drawn(box), 15))
    if not icon_ok:
        # For whoever looks into it: the screen, and what the tray held.
        picture = os.path.join(build, "tray-%s-%s-%d.png" % (tag, load, number))
        run(["import", "-window", "root", picture])
        kept = keep_trace(since, "tray-%s-%s-%d.trace" % (tag, load, number))
        note("start %d (%s): the slot stayed empty; %d slot(s), box %s, screen in %s%s" % (
            number, load, len(slots()), box, picture, ", Wine's tray trace in " + kept if kept else ""))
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


# --- the soak: quick restarts, minimise cycles, a wait in the tray ------------
soak_rows = []


def stress():
    # CPU, I/O and memory workers, bounded in time whatever happens here.
    cpu = args.stress_cpu or len(os.sched_getaffinity(0)) or 2
    return [subprocess.Popen(["stress-ng", "--cpu", str(cpu), "--io", "1", "--vm", "1", "--vm-bytes", "256M",
                              "--timeout", "900s", "--quiet"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=True)]


def stop(child):
    # The child and its workers: its own process group.
    try:
        os.killpg(child.pid, signal.SIGTERM)
    except OSError:
        pass
    child.wait()


def load_average():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def soak_row(kind, number, load, result, detail=""):
    soak_rows.append((kind, load, result))
    print("tray: %s %-7s %-8s %3d  %-6s %s  (load %s)" % (
        args.tray, load, kind, number, result, detail, load_average()), flush=True)


def keep_blank(kind, number, load, since):
    # What a blank slot leaves for whoever looks into it: the screen and
    # Wine's tray trace from the step's start on.
    name = "tray-blank-%s-%s-%s-%d" % (tag, load, kind, number)
    run(["import", "-window", "root", os.path.join(build, name + ".png")])
    kept = keep_trace(since, name + ".trace")
    return name + ".png" + (" and .trace" if kept else "")


# The pictures of the second such step under stress.
pictures = {"restart": "tray-later-start-under-load-%s.png", "cycle": "tray-restored-then-minimised-under-load-%s.png"}


def judge(kind, number, load, since, t0, before=()):
    """The icon that this step brought, drawn within the judging time."""
    seen = None
    first = None
    while True:
        new = [w for w in slots() if w not in before]
        if new:
            box = slot_box(new)
            if seen is None:
                seen = time.monotonic() - t0
                first = box
            if box and drawn(box):
                # Where the slot came and where it is drawn: a place read
                # once, as the slot comes, may no longer be the icon's.
                moved = "" if box == first else "; the slot moved from %s to %s" % (first, box)
                old = "; the last run's icon was still there at the start" if before else ""
                soak_row(kind, number, load, "drawn", "at %.1f s (slot at %.1f s)%s%s" % (
                    time.monotonic() - t0, seen, moved, old))
                if number == 2 and load == "stress" and kind in pictures:
                    tray_shot(pictures[kind] % args.tray)
                return True
        if time.monotonic() - t0 > args.judge:
            break
        time.sleep(0.2)
    kept = keep_blank(kind, number, load, since)
    # An icon gone with its program (ended, or ended from outside) is told
    # apart from one that its running program lost.
    result = "ended" if not program_running() else "blank" if seen is not None else "absent"
    # Does it come by itself? Looked at for a while longer.
    t1 = time.monotonic()

    def drawn_now():
        box = slot_box([w for w in slots() if w not in before])
        return bool(box and drawn(box))

    later = wait_for(drawn_now, 10, 0.5)
    # Late: the program was slow to add its icon, which was drawn once
    # there; told in the table, but no blank.
    soak_row(kind, number, load, "late" if later and result != "ended" else result, "%s at %.1f s%s; %s; kept %s" % (
        result, args.judge, "" if seen is None else " (slot at %.1f s)" % seen,
        "drawn %.1f s later" % (time.monotonic() - t1) if later else "still so 10 s later", kept))
    return False


def end_the_run():
    if not program_running():
        return
    ask_quit()
    if not wait_for(lambda: not program_running(), DEADLINE):
        for pid in ostrel_pids():
            os.kill(pid, signal.SIGKILL)


def install_with_pages():
    # A user's first install: the folder page (Install), the files, the
    # finish page (Finish, with Run Ostrel and Start Ostrel at log-in
    # checked): Enter on each page as it comes.
    since = mark("setup with its pages")
    pages = subprocess.Popen([wine, setup], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=wine_err)
    if not wait_for(lambda: visible("Ostrel .* Setup"), 60):
        fail("setup's window did not come")
    end = time.monotonic() + 180
    while pages.poll() is None and time.monotonic() < end:
        for window in visible("Ostrel .* Setup")[:1]:
            run(["xdotool", "windowactivate", "--sync", window])
            run(["xdotool", "key", "--window", window, "Return"])
        wait_for(lambda: pages.poll() is not None, 2)
    if pages.poll() is None:
        pages.kill()
        fail("setup with its pages did not end")
    if pages.returncode != 0:
        fail("setup with its pages: status %d" % pages.returncode)
    note("installed through setup's pages into " + installed)
    return since


class Clients:
    """A client through the relay every second or two, each taken by the
    login server and closed, so that what the relay is doing, and with it
    the icon's tip, changes while the icon is in the tray."""

    def __init__(self):
        self.count = 0
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.go, daemon=True)
        self.thread.start()

    def go(self):
        login.settimeout(0.5)
        while not self.done.is_set():
            try:
                with socket.create_connection(("127.0.0.1", int(os.environ["OSTREL_LISTEN_BASE"])), timeout=5) as c:
                    try:
                        upstream, _ = login.accept()
                        self.count += 1
                        # Held a moment, so that the relay tells of it.
                        self.done.wait(1)
                        upstream.close()
                    except OSError:
                        pass
                    c.settimeout(2)
                    try:
                        c.recv(1)
                    except OSError:
                        pass
            except OSError:
                pass
            self.done.wait(1)

    def stop(self):
        self.done.set()
        self.thread.join(timeout=15)


def soak(load, since_setup=None):
    if since_setup is not None:
        # Run Ostrel on the finish page started it just now.
        judge("setup", 1, load, since_setup, time.monotonic())
    for number in range(1, args.restarts + 1):
        if program_running():
            end_the_run()
            # The start under test comes this soon after the last run's end.
            time.sleep(args.gap)
        before = slots() if args.tray == "xembed" else []
        since = mark("%s restart %d" % (load, number))
        t0 = time.monotonic()
        start_from_shortcut()
        judge("restart", number, load, since, t0, before)
    if args.cycles or args.idle:
        if not program_running():
            start_from_shortcut()
        if not wait_for(slot_box, DEADLINE):
            fail("no icon for the cycles")
    for number in range(1, args.cycles + 1):
        box = wait_for(slot_box, 10)
        since = mark("%s cycle %d" % (load, number))
        if box:
            click(box, 1, repeat=2)
        if not (box and wait_for(lambda: visible("^Ostrel v"), 15)):
            kept = keep_blank("cycle", number, load, since)
            soak_row("cycle", number, load, "nowin", "a double-click on the icon brought no window; kept " + kept)
            end_the_run()
            start_from_shortcut()
            wait_for(slot_box, DEADLINE)
            continue
        # Back in the window the icon has gone; the minimise brings it again.
        wait_for(lambda: not slots(), 10)
        t0 = time.monotonic()
        for w in visible("^Ostrel v"):
            run(["xdotool", "windowminimize", w])
        judge("cycle", number, load, since, t0)
    if args.idle:
        since = mark("%s idle" % load)
        t0 = time.monotonic()
        lost = None
        clients = Clients() if args.activity else None
        misses = []
        while time.monotonic() - t0 < args.idle:
            box = slot_box()
            if not (box and drawn(box)):
                # A look may fall between Wine's clearing of the slot and its
                # repaint (each change of the icon's record): lost is a slot
                # that stays undrawn.
                at = time.monotonic() - t0
                if not wait_for(lambda: (lambda b: bool(b and drawn(b)))(slot_box()), 10, 0.2):
                    lost = at
                    break
                misses.append(at)
                if len(misses) == 1:
                    keep_blank("idle-miss", int(args.idle), load, since)
            time.sleep(1)
        if clients:
            clients.stop()
            note("%s: %d clients went through the relay during the wait" % (load, clients.count))
        if misses:
            note("%s: %d look(s) in the wait found the slot undrawn, drawn again within 10 s (at %s s)" % (
                load, len(misses), ", ".join("%.1f" % m for m in misses)))
        if lost is None:
            soak_row("idle", int(args.idle), load, "drawn", "throughout %d s" % args.idle)
        else:
            kept = keep_blank("idle", int(args.idle), load, since)
            soak_row("idle", int(args.idle), load, "lost" if program_running() else "ended",
                     "after %.1f s; kept %s" % (lost, kept))
    end_the_run()
    wait_for(lambda: not slots(), DEADLINE)


def soak_table():
    counts = collections.Counter(soak_rows)
    for kind, load in sorted({(k, l) for k, l, _ in soak_rows}):
        results = ", ".join("%s %d" % (r, counts[(kind, load, r)])
                            for r in ("drawn", "late", "blank", "absent", "lost", "nowin", "ended")
                            if counts[(kind, load, r)])
        print("tray: table %s %-7s %-8s %s" % (args.tray, load, kind, results), flush=True)
    return [row for row in soak_rows if row[2] not in ("drawn", "late")]


children = []
try:
    since_setup = None
    if args.install == "pages":
        since_setup = install_with_pages()
    else:
        r = silent_setup()
        if r.returncode != 0:
            fail("the first install: status %d" % r.returncode)
        note("installed into " + installed)
    if since_setup is not None and not (args.restarts or args.cycles or args.idle):
        end_the_run()
        wait_for(lambda: not slots(), DEADLINE)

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

    if args.restarts or args.cycles or args.idle or since_setup is not None:
        for load in filter(None, args.loads.split(",")):
            if load == "stress":
                children = stress()
            soak(load, since_setup)
            since_setup = None
            for child in children:
                stop(child)
            children = []
        blank = soak_table()
        if blank:
            fail("%d of %d icons in the soak were not drawn (screens and traces in %s)" % (
                len(blank), len(soak_rows), build))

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
        if child.args[0] == "stress-ng":
            stop(child)
        else:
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
