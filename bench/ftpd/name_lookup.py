#!/usr/bin/env python3
"""Cost of new and missing names in a large folder on the built-in FTP
server, and what another client waits meanwhile.

    bench/ftpd/name_lookup.py PATH/TO/ftpd-tool [ENTRIES] [COUNT]

Starts ftpd-tool over a folder holding an empty folder and one of ENTRIES
files (default 100,000) whose names are stored decomposed ("entre\u0301e-..."),
then, in each folder in turn, one client makes COUNT (default 50) uploads
(STOR) of new names, and COUNT SIZE commands of names that are not there,
all named with an accent in composed form ("nouvelle-\u00e9-..."), so each
is looked for among the entries stored in another form, while a second
logged-in client sends NOOP every 5 ms. Printed per case: the whole run, the median and longest command (an
upload with its data connection), and the other client's NOOP reply times
(median, 95th percentile, longest). The first command in the large folder
pays for its one read of the folder. Every case runs twice: with the
server's index of names watching its folders, and again with it unable to
watch any (ftpd-tool --unwatched-names, as when the user's inotify watches
are all taken), where it keeps each folder's index on the folder's times.
Then one client makes a MKD of {10, 250, 1000} nested levels (and a SIZE
and a CWD at the deepest), the other client's NOOP timed throughout: the
MKD's time grows with the depth.

Build ftpd-tool without sanitizers for figures that mean something:
  cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DMORDAX_BENCH=ON
  cmake --build build/bench --target ftpd-tool
"""
import ftplib
import io
import math
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from login_flood import read_reply  # one reply, however many lines

HOST = "127.0.0.1"
USER, PASSWORD = "bench", "bench"


def pinger(port, stop, times, answered):
    s = socket.create_connection((HOST, port), timeout=60)
    f = s.makefile("rb")
    read_reply(f)
    s.sendall(("USER %s\r\nPASS %s\r\n" % (USER, PASSWORD)).encode())
    read_reply(f)
    if not read_reply(f).startswith(b"230"):
        sys.exit("the NOOP client could not log in")
    while not stop.is_set():
        start = time.perf_counter()
        s.sendall(b"NOOP\r\n")
        read_reply(f)
        times.append(time.perf_counter() - start)
        answered.set()
        # The other client's pace: a NOOP every 5 ms until the case ends.
        stop.wait(0.005)
    s.close()


def ms(seconds):
    return "%8.2f" % (seconds * 1000)


def start(tool, root, work, flags):
    server = subprocess.Popen([tool, "--root", root, "--address", HOST, "--port", "0", "--user", USER,
                               "--password", PASSWORD, "--home", os.path.join(work, "home")] + flags,
                              stdout=subprocess.PIPE, text=True)
    line = server.stdout.readline()
    if "listening" not in line:
        sys.exit("ftpd-tool did not start: %r" % line)
    server.port = int(line.rsplit(":", 1)[1])
    return server


def timed(port, label, count, one):
    """Runs one(i) count times while another client sends NOOP, and prints
    the figures of the case."""
    stop = threading.Event()
    noops = []
    answered = threading.Event()
    other = threading.Thread(target=pinger, args=(port, stop, noops, answered))
    other.start()
    while not answered.wait(1):
        if not other.is_alive():
            sys.exit("the NOOP client ended before its first answer")
    each = []
    begin = time.perf_counter()
    for i in range(count):
        start = time.perf_counter()
        one(i)
        each.append(time.perf_counter() - start)
    run = time.perf_counter() - begin
    stop.set()
    other.join()
    noops.sort()
    print("%-34s %9s %8s %8s | %8s %8s %8s" % (
        label, ms(run), ms(statistics.median(each)), ms(max(each)),
        ms(statistics.median(noops)), ms(noops[max(0, math.ceil(len(noops) * 0.95) - 1)]), ms(noops[-1])),
        flush=True)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    tool = sys.argv[1]
    entries = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 50
    work = tempfile.mkdtemp(prefix="ftpd-names-")
    server = None
    try:
        root = os.path.join(work, "root")
        os.makedirs(os.path.join(root, "empty"))
        big = os.path.join(root, "large")
        os.makedirs(big)
        for i in range(entries):
            name = "entre\u0301e-%06d.txt" % i
            os.close(os.open(os.path.join(big, name).encode(), os.O_CREAT | os.O_WRONLY, 0o644))
        print("%d entries, %d commands a case; times in ms" % (entries, count))
        print("%-34s %9s %8s %8s | %-28s" % ("case", "run", "median", "longest",
                                           "other client's NOOP: median p95 longest"))
        for mode, flags in (("watched", []), ("no watch", ["--unwatched-names"])):
            server = start(tool, root, work, flags)
            port = server.port
            ftp = ftplib.FTP()
            ftp.connect(HOST, port, timeout=300)
            ftp.login(USER, PASSWORD)
            for folder, label in (("empty", "empty folder"), ("large", "%d entries" % entries)):
                for kind in ("STOR", "SIZE"):
                    def one(i):
                        if kind == "STOR":
                            ftp.storbinary("STOR %s/nouvelle-\u00e9-%s-%03d.txt" % (folder, mode[0], i),
                                           io.BytesIO(b"x" * 100))
                        else:
                            try:
                                ftp.sendcmd("SIZE %s/absente-\u00e9-%03d.txt" % (folder, i))
                                sys.exit("a missing name had a size")
                            except ftplib.error_perm:
                                pass
                    timed(port, "%s, %s, %d %s" % (mode, label, count, kind), count, one)
            if mode == "watched":
                for depth in (10, 250, 1000):
                    path = "/deep%d" % depth + "/a" * depth
                    def deep(_):
                        ftp.sendcmd("MKD %s/" % path)
                        ftp.sendcmd("SIZE %s" % path)
                        ftp.sendcmd("CWD %s" % path)
                        ftp.sendcmd("CWD /")
                    timed(port, "MKD, SIZE, CWD of %d levels" % depth, 1, deep)
            ftp.quit()
            server.terminate()
            server.wait()
            server = None
    finally:
        if server:
            server.terminate()
            server.wait()
        # The nested folders are deeper than shutil.rmtree recurses.
        subprocess.run(["rm", "-rf", work], check=False)


if __name__ == "__main__":
    main()
