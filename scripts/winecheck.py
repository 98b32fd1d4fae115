"""What the checks of the Windows program under Wine share: their report
lines, waits on a condition, commands run for their output, and the
installed program's processes within one Wine prefix."""

import subprocess
import sys
import time


class Report:
    """Lines that begin with the check's name; a failure ends the check."""

    def __init__(self, name):
        self.name = name

    def fail(self, text):
        print(self.name + ": FAILED: " + text, flush=True)
        sys.exit(1)

    def note(self, text):
        print(self.name + ": " + text, flush=True)


def wait_for(predicate, timeout, step):
    """Asks predicate every step seconds until it gives a true value or
    timeout seconds have passed; returns its last value."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > end:
            return value
        time.sleep(step)


def run(command, **kw):
    return subprocess.run(command, capture_output=True, text=True, errors="replace", **kw)


def ostrel_pids(prefix):
    """The installed program's processes in Wine prefix `prefix` only, found
    by the Windows name: other runs on the machine may have programs of that
    name in prefixes of their own."""
    found = []
    for pid in run(["pgrep", "-f", r"Programs\\Ostrel\\ostrel.exe"]).stdout.split():
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                environment = f.read().split(b"\0")
        except OSError:
            continue
        if ("WINEPREFIX=" + prefix).encode() in environment:
            found.append(int(pid))
    return found
