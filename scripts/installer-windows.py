#!/usr/bin/env python3
"""Setup's pages under Wine, as a new user goes through them.

    scripts/installer-windows.py <build-windows dir> <setup.exe> [--screenshots DIR]

In a Wine prefix of its own (build/installer-prefix, made afresh: a user who
never had Ostrel), on the display in DISPLAY with openbox, the program asking
no router and a login server named on 127.0.0.1. The build's
windowtext_tool.exe reads setup's window: its title, texts and check boxes.
  1. a first install through every page: the welcome page says nothing of a
     version to replace; the finish page's two boxes are ticked, Finish starts
     the program and writes the Run value;
  2. the user turns "Start Ostrel at log-in" off (the Run value goes, as the
     program's menu item takes it away), then installs the same version again
     while the program runs: the welcome page says that it replaces the
     installed one, the finish page's box is unticked and Finish leaves the
     Run value away;
  3. installed again with the Run value there: the box is ticked, the value
     stays;
  4. over an older and over a newer version (the installed version as Apps &
     features holds it): the welcome page names it and says it replaces it;
  5. setup with its pages over a program that does not end (stopped): it
     says so, replaces nothing and ends with status 2;
  6. the uninstaller through its pages while the program runs: it ends the
     program and removes the files, the Run value and the program's own
     folder in %LOCALAPPDATA%.
Every page's window title is the program's with no blank at its end (the
uninstaller's last page adds ": Completed", an aborted setup's ": Aborted"),
and the branding line is the program's. Prints one line per step and
"installer: passed" at the end. Every wait has a deadline; no address other
than 127.0.0.1 is used.
"""
import argparse
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time

import winecheck

parser = argparse.ArgumentParser()
parser.add_argument("build")
parser.add_argument("setup")
parser.add_argument("--screenshots")
parser.add_argument("--prefix", help="the Wine prefix to make and use (default: installer-prefix in the build)")
args = parser.parse_args()
build = os.path.abspath(args.build)
setup = os.path.abspath(args.setup)
DEADLINE = 60.0
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ostrel"


report = winecheck.Report("installer")
fail = report.fail
note = report.note
run = winecheck.run


def wait_for(predicate, timeout=DEADLINE, step=0.2):
    return winecheck.wait_for(predicate, timeout, step)


if not os.environ.get("DISPLAY"):
    fail("no DISPLAY")

# A prefix of its own, and the installed program on its own DLLs.
for name in ("QT_QPA_PLATFORM", "QT_QPA_FONTDIR", "WINEPATH"):
    os.environ.pop(name, None)
prefix = os.path.abspath(args.prefix or os.path.join(build, "installer-prefix"))
os.environ.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
wine = "wine"
run(["wineserver", "-k"])
shutil.rmtree(prefix, ignore_errors=True)
run([wine, "wineboot", "--init"], timeout=300)
fonts = "/usr/share/fonts/truetype/liberation2"
if os.path.isdir(fonts):
    for name in os.listdir(fonts):
        if name.startswith("LiberationSans-"):
            shutil.copy(os.path.join(fonts, name), os.path.join(prefix, "drive_c", "windows", "Fonts"))

# The page reader: its C++ runtime where the compiler finds it.
tool = os.path.join(build, "tests", "platform", "windowtext_tool.exe")
runtime = set()
for dll in ("libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll"):
    path = run(["x86_64-w64-mingw32-g++-posix", "-print-file-name=" + dll]).stdout.strip()
    runtime.add("Z:" + os.path.dirname(os.path.realpath(path)))
tool_env = dict(os.environ, WINEPATH=";".join(sorted(runtime)))

# The program that Finish starts: no router, a login server on loopback.
login = socket.socket()
login.bind(("127.0.0.1", 0))
login.listen(8)
os.environ.update(OSTREL_ROUTER="off", OSTREL_LOGIN_HOST="127.0.0.1", OSTREL_LOGIN_PORT=str(login.getsockname()[1]))
with socket.socket() as probe:
    probe.bind(("127.0.0.1", 0))
    base = probe.getsockname()[1]
os.environ["OSTREL_LISTEN_BASE"] = str(min(base, 65530))

local = run([wine, "cmd", "/c", "echo %LOCALAPPDATA%"]).stdout.strip()
installed = local + r"\Programs\Ostrel"
unix_local = run([wine, "winepath", "-u", local]).stdout.strip()
unix_installed = os.path.join(unix_local, "Programs", "Ostrel")
own_folder = os.path.join(unix_local, "Ostrel")
version = os.path.basename(setup).split("-")[1]
title = "Ostrel %s Setup" % version
untitle = "Ostrel %s Uninstall" % version

wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Page:
    """What windowtext_tool.exe read of the windows whose title starts so."""

    def __init__(self, text):
        self.titles = []
        self.controls = []  # (class, id, text, "checked" / "unchecked" / "")
        for line in text.splitlines():
            head, _, rest = line.partition(" [")
            body, _, state = rest.rpartition("]")
            body = re.sub(r"\\(.)", lambda m: {"r": "\r", "n": "\n"}.get(m.group(1), m.group(1)), body)
            if head == "window":
                self.titles.append(body)
            elif rest:
                kind, _, number = head.partition(" ")
                self.controls.append((kind, number, body, state.strip()))

    def has(self, start):
        return any(text.startswith(start) for _, _, text, _ in self.controls)

    def box(self, text):
        for kind, _, body, state in self.controls:
            if kind.lower() == "button" and body == text and state:
                return state
        return None

    def texts(self):
        return [text for _, _, text, _ in self.controls]

    def control(self, number):
        return [text for _, n, text, _ in self.controls if n == number]


def read(start):
    # Into a file, not a pipe: the first window program of the prefix starts
    # Wine's desktop process, which would hold a pipe open.
    with tempfile.TemporaryFile() as out:
        subprocess.run([wine, tool, start], stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL,
                       env=tool_env, timeout=60)
        out.seek(0)
        return Page(out.read().decode("utf-8", "replace"))


def wait_page(start, marker, what):
    page = wait_for(lambda: (lambda p: p if p.has(marker) else None)(read(start)))
    if not page:
        fail("%s did not come: %s" % (what, read(start).texts()))
    return page


def check_frame(page, want_title, what, branded=True):
    # One window, its title the program's, no blank at its end; on the pages
    # with a bottom line (the welcome and finish pages fill the window) the
    # program's branding line (control 1028), none of NSIS's.
    if page.titles != [want_title]:
        fail("%s: window titles %r, not [%r]" % (what, page.titles, want_title))
    if any("Nullsoft" in text for text in page.texts()):
        fail("%s: NSIS's own branding line is shown" % what)
    if branded and page.control("1028") != ["Tesmarin Ostrel " + version]:
        fail("%s: the branding line is %r, not 'Tesmarin Ostrel %s'" % (what, page.control("1028"), version))


def press(name, key="Return"):
    found = run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name]).stdout.split()
    if not found:
        fail("no window %r to press %s in" % (name, key))
    run(["xdotool", "windowactivate", "--sync", found[0]])
    run(["xdotool", "key", "--clearmodifiers", key])


def shot(name, window_name):
    if not args.screenshots:
        return
    os.makedirs(args.screenshots, exist_ok=True)
    found = run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % window_name]).stdout.split()
    if not found:
        fail("no window %r for %s" % (window_name, name))
    # Drawn a moment after the page's controls exist: the picture only.
    time.sleep(1.5)
    r = run(["import", "-window", found[0], os.path.join(args.screenshots, name)])
    if r.returncode != 0:
        fail("screenshot %s: %s" % (name, r.stderr))


def run_value():
    r = run([wine, "reg", "query", RUN_KEY, "/v", "Ostrel"], timeout=60)
    if r.returncode != 0:
        return None
    for line in r.stdout.splitlines():
        if "REG_SZ" in line:
            return line.split("REG_SZ", 1)[1].strip()
    return None


def ostrel_pids():
    return winecheck.ostrel_pids(prefix)


def welcome_note(page):
    # The welcome page's text, the lines after its first.
    texts = [t for t in page.texts() if t.startswith("Setup will install")]
    return texts[0] if texts else ""


def through_pages(what, note_want, box_want, screenshots=()):
    """Setup with its pages: Next on the welcome page, Install, Finish with
    the boxes as they come. Returns once setup has ended."""
    running_before = bool(ostrel_pids())
    pages = subprocess.Popen([wine, setup], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    page = wait_page(title, "Welcome to", what + ": the welcome page")
    check_frame(page, title, what + ", welcome page", branded=False)
    text = welcome_note(page)
    if note_want is None:
        if "replace" in text:
            fail("%s: the welcome page speaks of replacing: %r" % (what, text))
    elif note_want not in text:
        fail("%s: the welcome page does not say %r: %r" % (what, note_want, text))
    if "welcome" in screenshots:
        shot(screenshots["welcome"], title)
    press(title)  # Next
    page = wait_page(title, "Destination Folder", what + ": the folder page")
    check_frame(page, title, what + ", folder page")
    press(title)  # Install
    page = wait_page(title, "Start Ostrel at log-in", what + ": the finish page")
    check_frame(page, title, what + ", finish page", branded=False)
    if page.box("Run Ostrel") != "checked":
        fail("%s: Run Ostrel is %s" % (what, page.box("Run Ostrel")))
    if page.box("Start Ostrel at log-in") != box_want:
        fail("%s: Start Ostrel at log-in is %s, not %s" % (what, page.box("Start Ostrel at log-in"), box_want))
    if running_before and ostrel_pids():
        fail("%s: the program that ran before setup still runs" % what)
    if "finish" in screenshots:
        shot(screenshots["finish"], title)
    press(title)  # Finish
    try:
        status = pages.wait(timeout=DEADLINE)
    except subprocess.TimeoutExpired:
        fail("%s: setup did not end at Finish" % what)
    if status != 0:
        fail("%s: setup ended with status %d" % (what, status))
    # Run Ostrel: the program starts again.
    if not wait_for(ostrel_pids):
        fail("%s: Run Ostrel did not start the program" % what)


def set_installed_version(text):
    r = run([wine, "reg", "add", UNINSTALL_KEY, "/v", "DisplayVersion", "/t", "REG_SZ", "/d", text, "/f"])
    if r.returncode != 0:
        fail("could not set DisplayVersion: " + r.stderr)


try:
    exe = '"%s\\ostrel.exe"' % installed

    through_pages("the first install", None, "checked", {"welcome": "welcome-page.png"})
    if run_value() != exe:
        fail("the first install: the Run value is %r, not %r" % (run_value(), exe))
    if not wait_for(lambda: os.path.isdir(own_folder)):
        fail("the program made no folder " + own_folder)
    note("first install: no replace notice, both boxes ticked; Finish started the program and wrote the Run value")

    # Turned off, as the program's menu item does it; then an upgrade.
    run([wine, "reg", "delete", RUN_KEY, "/v", "Ostrel", "/f"])
    if run_value() is not None:
        fail("the Run value could not be taken away")
    same = "Ostrel %s is installed already, in %s. Setup will replace it." % (version, installed)
    through_pages("the upgrade with the choice off", same, "unchecked",
                  {"welcome": "welcome-page-upgrade.png", "finish": "finish-page-upgrade.png"})
    if run_value() is not None:
        fail("the upgrade wrote the Run value %r that the user had taken away" % run_value())
    note("upgrade, log-in start off: the welcome page says it replaces %s, the box is unticked, no Run value after"
         " Finish" % version)

    run([wine, "reg", "add", RUN_KEY, "/v", "Ostrel", "/t", "REG_SZ", "/d", exe, "/f"])
    through_pages("the upgrade with the choice on", same, "checked")
    if run_value() != exe:
        fail("the upgrade with the choice on: the Run value is %r" % run_value())
    note("upgrade, log-in start on: the box is ticked, the Run value stays")

    for installed_version, want in (
            ("1.2", "Ostrel 1.2 is installed, in %s. Setup will replace it with version %s." % (installed, version)),
            ("0.9.5", "Ostrel 0.9.5 is installed, in %s. Setup will replace it with version %s." % (installed, version)),
            ("9.0", "Ostrel 9.0, a newer version, is installed in %s. Setup will replace it with the older version %s."
             % (installed, version))):
        set_installed_version(installed_version)
        through_pages("over version " + installed_version, want, "checked")
        note("over version %s: the welcome page says %r" % (installed_version, want))

    # Over a program that does not end: setup says so, and stops.
    stopped = ostrel_pids()
    if not stopped:
        fail("the program does not run before the refused upgrade")
    marker = os.path.join(unix_installed, "ostrel.exe")
    before = os.stat(marker).st_mtime_ns
    for pid in stopped:
        os.kill(pid, signal.SIGSTOP)
    try:
        pages = subprocess.Popen([wine, setup], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_page(title, "Welcome to", "the refused upgrade: the welcome page")
        press(title)  # Next
        wait_page(title, "Destination Folder", "the refused upgrade: the folder page")
        press(title)  # Install
        page = wait_page("Ostrel", "Ostrel is still running", "the refused upgrade: the message")
        if any(t.endswith(" ") for t in page.titles):
            fail("the refused upgrade: window titles %r" % page.titles)
        run(["xdotool", "key", "--clearmodifiers", "Return"])  # OK
        page = wait_page(title, "Installation Aborted", "the refused upgrade: the aborted page")
        check_frame(page, title + ": Aborted", "the refused upgrade, aborted page")
        if os.stat(marker).st_mtime_ns != before:
            fail("the refused upgrade replaced the program")
        press(title + ": Aborted", "Escape")  # Cancel: the only way on
        try:
            status = pages.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            fail("the refused upgrade: setup did not end")
        if status != 2:
            fail("the refused upgrade: setup ended with status %d, not 2" % status)
    finally:
        for pid in stopped:
            os.kill(pid, signal.SIGCONT)
    note("setup with its pages over a program that does not end: it said so, replaced nothing, status 2")

    # The uninstaller's pages, while the program runs.
    if not ostrel_pids():
        fail("the program does not run before the uninstall")
    pages = subprocess.Popen([wine, unix_installed + "/uninstall.exe"], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    page = wait_page(untitle, "Uninstalling from", "the uninstaller's first page")
    check_frame(page, untitle, "uninstaller, first page")
    press(untitle)  # Uninstall
    page = wait_page(untitle, "Uninstallation Complete", "the uninstaller's last page")
    check_frame(page, untitle + ": Completed", "uninstaller, last page")
    press(untitle + ": Completed")  # Close
    if not wait_for(lambda: not os.path.exists(unix_installed) and not os.path.exists(own_folder)
                    and run_value() is None and not ostrel_pids()):
        fail("the uninstall left: folder %s, own folder %s, Run value %r, program %s" % (
            os.path.exists(unix_installed), os.path.exists(own_folder), run_value(), ostrel_pids()))
    note("uninstaller with its pages: the program ended, its files, its folder in %LOCALAPPDATA% and the Run value gone")
finally:
    for pid in ostrel_pids():
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    run(["wineserver", "-k"])
    wm.terminate()
print("installer: passed", flush=True)
