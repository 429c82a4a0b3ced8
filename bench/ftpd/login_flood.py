#!/usr/bin/env python3
"""Reply time of a logged-in client of the built-in FTP server while other
connections flood it with wrong passwords.

    bench/ftpd/login_flood.py PATH/TO/ftpd-tool [SAMPLES] [LEVELS]

Starts ftpd-tool with the application's own password work factor (600,000
digest rounds), logs one client in, and then, for each number of flooding
connections in LEVELS (default "0,15,40"), measures SAMPLES (default 300)
NOOP round trips of that client, one every 20 ms, while the flood runs. The
flooders send USER and a wrong PASS again and again and connect anew when the
server closes them; beyond the 8 places one address may hold (of the server's 16)
they are turned away with 421 and try again at once. Printed side by side: the NOOP reply time
(median, 95th percentile, maximum), the refusals the flooders got, and their
logins (which must stay 0).

Build ftpd-tool without sanitizers for figures that mean something:
  cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DMORDAX_TESTS=ON
  cmake --build build/bench --target ftpd-tool
"""
import multiprocessing
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HOST = "127.0.0.1"
USER, PASSWORD = "bench", "the right one"
WORK_FACTOR = 600000


def read_reply(f):
    """One reply (several lines for a multi-line one); b"" when closed."""
    line = f.readline()
    if len(line) >= 4 and line[3:4] == b"-":
        end = line[:3] + b" "
        while True:
            more = f.readline()
            if not more or more.startswith(end):
                break
    return line


def flooder(port, stop, counts, lock):
    refused = turned_away = logged_in = 0
    while not stop.is_set():
        try:
            s = socket.create_connection((HOST, port), timeout=60)
        except OSError:
            continue
        f = s.makefile("rb")
        try:
            welcome = read_reply(f)
            if welcome.startswith(b"421"):
                turned_away += 1
                continue
            while not stop.is_set():
                s.sendall(b"USER mallory\r\nPASS not-the-password\r\n")
                read_reply(f)  # 331
                answer = read_reply(f)
                if answer.startswith(b"530"):
                    refused += 1
                elif answer.startswith(b"230"):
                    logged_in += 1
                else:
                    break  # closed after too many refusals
        except OSError:
            pass
        finally:
            f.close()
            s.close()
    with lock:
        counts["530"] += refused
        counts["421"] += turned_away
        counts["230"] += logged_in


def flood(port, connections, stop, counts, ready):
    """A process of its own, so that the measuring client never waits for the
    flooders' interpreter lock."""
    lock = threading.Lock()
    local = {"530": 0, "421": 0, "230": 0}
    threads = [threading.Thread(target=flooder, args=(port, stop, local, lock)) for _ in range(connections)]
    for t in threads:
        t.start()
    ready.set()
    for t in threads:
        t.join()
    for key, value in local.items():
        counts[key] = value


def measure(port, ctrl, samples):
    """The NOOP round trips in ms; a reply that takes over a minute ends the
    series with that minute (a server whose loop the flood holds)."""
    times = []
    for _ in range(samples):
        start = time.perf_counter()
        ctrl[0].sendall(b"NOOP\r\n")
        try:
            reply = read_reply(ctrl[1])
        except TimeoutError:
            times.append(60000.0)
            print("a NOOP went unanswered for a minute", file=sys.stderr, flush=True)
            break
        times.append((time.perf_counter() - start) * 1000)
        if not reply.startswith(b"200"):
            raise SystemExit("NOOP answered %r" % reply)
        time.sleep(0.02)
    return times


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    tool = sys.argv[1]
    samples = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    levels = [int(x) for x in (sys.argv[3] if len(sys.argv) > 3 else "0,15,40").split(",")]
    work = tempfile.mkdtemp(prefix="ftpd-flood-")
    os.mkdir(os.path.join(work, "root"))
    server = subprocess.Popen([tool, "--root", os.path.join(work, "root"), "--address", HOST, "--port", "0",
                               "--user", USER, "--password", PASSWORD, "--work-factor", str(WORK_FACTOR)],
                              stdout=subprocess.PIPE, text=True)
    try:
        line = server.stdout.readline()
        if "listening on" not in line:
            raise SystemExit("ftpd-tool did not start: %r" % line)
        port = int(line.rsplit(":", 1)[1])

        s = socket.create_connection((HOST, port), timeout=60)
        f = s.makefile("rb")
        read_reply(f)
        start = time.perf_counter()
        s.sendall(("USER %s\r\nPASS %s\r\n" % (USER, PASSWORD)).encode())
        read_reply(f)
        if not read_reply(f).startswith(b"230"):
            raise SystemExit("the measuring client cannot log in")
        login_ms = (time.perf_counter() - start) * 1000
        ctrl = (s, f)

        results = []
        for connections in levels:
            manager = multiprocessing.Manager()
            counts = manager.dict({"530": 0, "421": 0, "230": 0})
            stop, ready = multiprocessing.Event(), multiprocessing.Event()
            proc = multiprocessing.Process(target=flood, args=(port, connections, stop, counts, ready))
            proc.start()
            ready.wait()
            time.sleep(2 if connections else 0)  # the flood reaches its pace
            times = measure(port, ctrl, samples)
            stop.set()
            proc.join()
            results.append((connections, times, dict(counts)))
            print("%d flooding connections: NOOP median %.1f ms, maximum %.1f ms"
                  % (connections, statistics.median(times), max(times)), file=sys.stderr, flush=True)
            manager.shutdown()
            time.sleep(1.5)  # refusals still being delayed run out
        ctrl[0].sendall(b"QUIT\r\n")
        s.close()
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)

    with open("/proc/loadavg") as load:
        print("load: %s; password digest %d rounds; one login alone took %.0f ms"
              % (" ".join(load.read().split()[:3]), WORK_FACTOR, login_ms))
    print("%-36s" % "flooding connections" + "".join("%10d" % c for c, _, _ in results))

    def row(name, values, fmt="%10.1f"):
        print("%-36s" % name + "".join(fmt % v for v in values))

    row("NOOP reply, median (ms)", [statistics.median(t) for _, t, _ in results])
    row("NOOP reply, 95th percentile (ms)", [sorted(t)[int(len(t) * 0.95) - 1] for _, t, _ in results])
    row("NOOP reply, maximum (ms)", [max(t) for _, t, _ in results])
    row("flooders' wrong passwords refused", [c["530"] for _, _, c in results], "%10d")
    row("flooders turned away (421)", [c["421"] for _, _, c in results], "%10d")
    row("flooders logged in (must be 0)", [c["230"] for _, _, c in results], "%10d")


if __name__ == "__main__":
    main()
