#!/usr/bin/env python3
"""Smoke run of the cross-built ostrel.exe under Wine.

    scripts/smoke-windows.py <build-windows dir>

Through the build's wine-run.sh (its own prefix, OSTREL_ROUTER=off), with a
login server of its own on 127.0.0.1 and a client on 127.0.0.1:
  1. the Replace Port 44431 is put into the Wine registry where the program
     keeps it (HKCU\\Software\\Tesmarin\\Ostrel);
  2. the program listens on its five ports;
  3. a FLAP exchange is relayed both ways, and the user's address learned;
  4. one rendezvous invitation reaches the server rewritten (address and
     Replace Port);
  5. the end of the session (WM_QUERYENDSESSION, WM_ENDSESSION, sent to its
     windows by the build's endsession_tool.exe) ends the program cleanly,
     with exit status 0.
The program runs on Qt's windows platform, its windows and tray icon on a
virtual X display (Xvfb, its own display, no TCP) that Wine draws on. With
OSTREL_SCREENSHOTS=<folder>, pictures of the screen with the tray icon in
Wine's tray and with the window go there (needs ImageMagick and xdotool).
Every step waits on a condition with a deadline. Prints the program's log.
"""
import os
import socket
import subprocess
import sys
import threading
import time

build = os.path.abspath(sys.argv[1])
wine = os.path.join(build, "wine-run.sh")
exe = os.path.join(build, "ostrel.exe")
DEADLINE = 60.0


def fail(text):
    print("smoke: FAILED: " + text, flush=True)
    sys.exit(1)


def wait_for(what, predicate, timeout=DEADLINE):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return
        time.sleep(0.05)
    fail("timed out waiting for " + what)


def flap(channel, data, sequence=0):
    return bytes([0x2A, channel]) + sequence.to_bytes(2, "big") + len(data).to_bytes(2, "big") + data


def snac(family, subtype, body):
    return family.to_bytes(2, "big") + subtype.to_bytes(2, "big") + bytes.fromhex("000000000001") + body


def tlv(kind, value):
    return kind.to_bytes(2, "big") + len(value).to_bytes(2, "big") + value


# The user's own information, naming 203.0.113.7 as the external address.
OWN_INFO = flap(2, snac(1, 0x0F, b"\x03bob" + bytes.fromhex("00000002") + tlv(0x0A, bytes.fromhex("CB007107"))))
# An invitation to "bob" announcing 192.168.0.1 and port 4443.
INVITATION = bytes.fromhex(
    "2A02000100520004000600000000000101020304050607080002"
    "03626F6200050032000001020304050607 08A0A1A2A3A4A5A6A7A8A9AAABACADAEAF"
    "000A00020001000F00000003 0004C0A80001000500 02115B00030000".replace(" ", ""))
# The same as the server must receive it: 203.0.113.7 and port 44431.
REWRITTEN = INVITATION[:74] + bytes.fromhex("CB007107") + INVITATION[78:82] + bytes.fromhex("AD8F") + INVITATION[84:]
HELLO = flap(1, bytes.fromhex("00000001"))


def recv_exactly(sock, count):
    data = b""
    sock.settimeout(DEADLINE)
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            fail("connection closed after %d of %d bytes" % (len(data), count))
        data += chunk
    return data


def free_base():
    # Five free ports in a row on 127.0.0.1, below Linux's ephemeral range.
    start = 24000 + (os.getpid() * 5) % 6000
    for base in range(start, 32000, 5):
        probes = []
        try:
            for k in range(5):
                s = socket.socket()
                s.bind(("127.0.0.1", base + k))
                probes.append(s)
            return base
        except OSError:
            pass
        finally:
            for s in probes:
                s.close()
    fail("no five free ports")


def listening_ports(base):
    out = subprocess.run(["ss", "-ltnH"], capture_output=True, text=True).stdout
    found = set()
    for line in out.splitlines():
        local = line.split()[3]
        host, _, port = local.rpartition(":")
        if host == "127.0.0.1" and base <= int(port) < base + 5:
            found.add(int(port))
    return found


# A display of its own unless one is given: Xvfb picks a free number and
# writes it to a pipe.
xvfb = None
if os.environ.get("DISPLAY"):
    display = os.environ["DISPLAY"]
else:
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        display = ":" + pipe.readline().strip()
    if display == ":":
        fail("Xvfb did not start")
    os.environ["DISPLAY"] = display

subprocess.run([wine, "reg", "add", r"HKCU\Software\Tesmarin\Ostrel", "/v", "ReplacePort", "/t", "REG_SZ",
                "/d", "44431", "/f"], check=True, capture_output=True)

server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(1)
login_port = server.getsockname()[1]
base = free_base()

env = dict(os.environ, OSTREL_ROUTER="off", OSTREL_LOGIN_HOST="127.0.0.1", OSTREL_LOGIN_PORT=str(login_port),
           OSTREL_LISTEN_BASE=str(base), QT_QPA_PLATFORM="windows")
program = subprocess.Popen([wine, exe], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, text=True, errors="replace")
log = []
reader = threading.Thread(target=lambda: [log.append(line.rstrip("\n")) for line in program.stderr], daemon=True)
reader.start()


def logged(text):
    return any(text in line for line in log)


try:
    wait_for('"Sockets Listening"', lambda: logged("Sockets Listening") or program.poll() is not None)
    if program.poll() is not None:
        fail("the program ended at start-up")
    wait_for("five listening ports", lambda: len(listening_ports(base)) == 5)
    print("smoke: listening on 127.0.0.1:%d-%d" % (base, base + 4), flush=True)

    client = socket.create_connection(("127.0.0.1", base), timeout=DEADLINE)
    server.settimeout(DEADLINE)
    upstream, _ = server.accept()
    upstream.sendall(HELLO)
    if recv_exactly(client, len(HELLO)) != HELLO:
        fail("the server's hello arrived changed")
    client.sendall(HELLO)
    if recv_exactly(upstream, len(HELLO)) != HELLO:
        fail("the client's hello arrived changed")
    upstream.sendall(OWN_INFO)
    if recv_exactly(client, len(OWN_INFO)) != OWN_INFO:
        fail("the own-information frame arrived changed")
    wait_for("the learned address in the log", lambda: logged("203.0.113.7"))
    print("smoke: FLAP exchange relayed both ways, address learned", flush=True)

    client.sendall(INVITATION)
    got = recv_exactly(upstream, len(REWRITTEN))
    if got != REWRITTEN:
        fail("invitation arrived as %s" % got.hex(" "))
    wait_for("the Replace Port line", lambda: logged("DC Requested on Port 4443 (Changed to 44431)"))
    print("smoke: invitation rewritten to 203.0.113.7:44431 (Replace Port read from the Wine registry)", flush=True)

    query = subprocess.run([wine, "reg", "query", r"HKCU\Software\Tesmarin\Ostrel", "/v", "ReplacePort"],
                           capture_output=True, text=True).stdout
    if "44431" not in query:
        fail("the registry value is gone: " + query)

    shots = os.environ.get("OSTREL_SCREENSHOTS")
    if shots:
        os.makedirs(shots, exist_ok=True)
        time.sleep(2)  # only for the picture: Wine draws the window after it is shown
        subprocess.run(["import", "-display", display, "-window", "root", os.path.join(shots, "windows-tray.png")],
                       check=True)

    # A second start finds the first through the lock in the local
    # application data and the named pipe, asks it to show its window, ends.
    second = subprocess.run([wine, exe], env=env, capture_output=True, text=True, timeout=DEADLINE)
    if second.returncode != 0 or "already running" not in second.stderr:
        fail("the second start: status %d, %s" % (second.returncode, second.stderr.strip()))
    lock = subprocess.run([wine, "cmd", "/c", r"dir /b %LOCALAPPDATA%\Ostrel"], capture_output=True, text=True).stdout
    if "ostrel.lock" not in lock:
        fail("no lock in the local application data: " + lock)
    print("smoke: a second start told the first to show itself (lock in %LOCALAPPDATA%\\Ostrel)", flush=True)
    if shots:
        # The window, once Wine has mapped it (needs xdotool).
        wait_for("the window on the display", lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^Ostrel"], capture_output=True).returncode == 0)
        time.sleep(1)  # only for the picture: the window's contents are drawn after it is mapped
        subprocess.run(["import", "-display", display, "-window", "root", os.path.join(shots, "windows-window.png")],
                       check=True)
        print("smoke: screenshot in " + shots, flush=True)

    tool = os.path.join(build, "tests", "platform", "endsession_tool.exe")
    told = subprocess.run([wine, tool, "ostrel.exe"], capture_output=True, text=True)
    print(told.stdout.rstrip(), flush=True)
    if told.returncode != 0:
        fail("the end of the session was not taken: " + told.stderr)
    try:
        status = program.wait(timeout=DEADLINE)
    except subprocess.TimeoutExpired:
        fail("the program did not end with the session")
    reader.join(5)
    if status != 0:
        fail("exit status %d" % status)
    client.close()
    upstream.close()
    print("smoke: clean end at the end of the session, exit status 0", flush=True)
finally:
    if program.poll() is None:
        program.kill()
    if xvfb:
        xvfb.terminate()
    print("smoke: the program's log:")
    for line in log:
        print("  " + line)
print("smoke: passed")
