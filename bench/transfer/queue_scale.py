#!/usr/bin/python3
"""The transfer queue at scale, through queue-tool against pyftpdlib on
loopback.

Downloads COUNT small files ticked together (COUNT rows queued in one call)
with an empty queue, then the same with OTHER rows already stored (half of
them finished, half waiting behind a server that no longer exists, so that
they list but do not run before the new rows), and prints the time per file
of each and their ratio: the end of one row must not cost more as the queue
grows. Also times the queueing of OTHER files ticked together (one call),
and of one file behind FULL more rows stored.

Then, with --mordax, FULL waiting rows (100,000) in a container on a small
disk filled to the last byte, through the program itself: the time from
opening the transfer screen to the alert that the queue could not be saved
(the rescan of every row and the start the store refuses), and the time of
each `screen` that follows (goal: well under a second each). The program
runs under the main-loop watch; its reports are printed (a build without
the tests has no watch). Mounting the small disk needs root.

  queue_scale.py [--queue-tool PATH] [--mordax PATH] [--count 200] [--other 10000] [--full 100000]

The queue-tool of any build works (the ratio is what counts); a Release
build without the sanitizers gives the real figures.
"""

import argparse
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
SERVER = os.path.join(REPO, "tests", "support", "servers", "fault_ftp_server.py")


def start_server(root, work):
    log = os.path.join(work, "commands.log")
    proc = subprocess.Popen(["/usr/bin/python3", SERVER, "--root", root, "--user", "bench",
                             "--password", "bench-pass", "--command-log", log],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = proc.stdout.readline()
    if not line.startswith("READY "):
        sys.exit("the FTP server did not start")
    return proc, int(line.split()[1])


def tool(qt, home, *args, with_err=False):
    out = subprocess.run([qt, "--home", home] + list(args), capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit("queue-tool %s failed: %s%s" % (" ".join(args), out.stdout, out.stderr))
    return (out.stdout, out.stderr) if with_err else out.stdout


def add_other_rows(home, other):
    db = [os.path.join(folder, "db.sqlite") for folder, _, files in os.walk(home) if "db.sqlite" in files][0]
    con = sqlite3.connect(db)
    rows = []
    for i in range(other):
        finished = i % 2 == 0
        rows.append(("gone-server", "/old/file-%d.txt" % i, "/nowhere", 4, 2, 1 if finished else 2,
                     1.0 if finished else 0.0, "file-%d.txt" % i, "txt", 0.0,
                     "Finished" if finished else None, 0))
    con.executemany("INSERT INTO transmission_info_2 (server_uuid, source_path, target_path, protocol_type, "
                    "transmission_type, transmission_status, transmission_percent, source_filename, file_format, "
                    "source_timestamp, message, sync) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", rows)
    con.commit()
    con.close()


def run_until_ended(qt, home, ids):
    """Seconds from the first of the rows starting to the last ending."""
    proc = subprocess.Popen([qt, "--home", home, "run"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True)
    first = None
    left = set(ids)
    failed = 0
    for line in proc.stdout:
        words = line.split()
        if len(words) >= 2 and words[0] == "start" and int(words[1]) in left and first is None:
            first = time.monotonic()
        if len(words) >= 3 and words[0] == "end" and int(words[1]) in left:
            left.discard(int(words[1]))
            failed += words[2] != "finished"
            if not left:
                break
    end = time.monotonic()
    proc.terminate()
    proc.wait()
    if left or first is None:
        sys.exit("the rows did not all end")
    return end - first, failed


def measure(qt, port, count, other, work):
    home = tempfile.mkdtemp(dir=work)
    dest = tempfile.mkdtemp(dir=work)
    server = tool(qt, home, "add-server", "Bench", "ftp://127.0.0.1:%d/" % port, "bench", "bench-pass").strip()
    if other:
        add_other_rows(home, other)
    out = tool(qt, home, "download-all", server, "/small", dest)
    ids = [int(w) for w in out.split()[1:]]
    assert len(ids) == count, out
    seconds, failed = run_until_ended(qt, home, ids)
    got = len(os.listdir(dest))
    return seconds / count, failed, got


def full_disk(qt, mordax, port, rows, work):
    """Seconds to the alert, and of each `screen`, with rows waiting on a full disk."""
    home = os.path.join(work, "full-home")
    os.makedirs(home)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % (256 * 1024 * 1024), "tmpfs", home], check=True)
    try:
        sid = tool(qt, home, "add-server", "Peer", "ftp://127.0.0.1:%d/" % port, "bench", "bench-pass").strip()
        db = [os.path.join(folder, "db.sqlite") for folder, _, files in os.walk(home) if "db.sqlite" in files][0]
        documents = os.path.dirname(os.path.dirname(db))
        con = sqlite3.connect(db)
        con.executemany("INSERT INTO transmission_info_2 (server_uuid, source_path, target_path, protocol_type, "
                        "transmission_type, transmission_status, transmission_percent, source_filename, "
                        "file_format, source_timestamp, sync) VALUES (?, ?, ?, 4, 2, 2, 0, ?, 'txt', 0, 0)",
                        [(sid, "ftp://127.0.0.1:%d/small/f0000.txt" % port, documents, "f0000.txt")] * rows)
        con.commit()
        con.close()
        fd = os.open(os.path.join(home, "filler"), os.O_WRONLY | os.O_CREAT, 0o600)
        for size in (1 << 20, 4096, 1):
            try:
                while True:
                    os.write(fd, b"z" * size)
            except OSError:
                pass
        os.close(fd)
        script = os.path.join(work, "full-script")
        screens = 5
        with open(script, "w") as f:
            f.write("waitfor [FTP Servers] 60\ntap Peer\nwaitfor small 120\nbutton <transmission_bar.png>\n"
                    "waitfor The transfer queue could not be saved. 600\nalert OK\n" + "screen\n" * screens +
                    "quit\n")
        env = dict(os.environ, LC_ALL="en_US.UTF-8", MORDAX_MAIN_LOOP_WATCH="on")
        proc = subprocess.Popen([mordax, "--browsers", "--idiom", "iphone", "--home", home, "--script", script],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        marks = []
        for line in proc.stdout:
            if line.startswith("> "):
                marks.append((line[2:].strip(), time.monotonic()))
        end = time.monotonic()
        err = proc.stderr.read()
        proc.wait()
        marks.append(("end", end))
        took = {}
        for (cmd, t), (_, t_next) in zip(marks, marks[1:]):
            took.setdefault(cmd.split(" 600")[0], []).append(t_next - t)
        to_alert = sum(took.get(cmd, [0])[0] for cmd in
                       ("button <transmission_bar.png>", "waitfor The transfer queue could not be saved."))
        return to_alert, took.get("screen", []), [l for l in err.splitlines() if "main-loop watch:" in l], \
            proc.returncode
    finally:
        subprocess.run(["umount", "-l", home])


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--queue-tool", default=os.path.join(REPO, "build", "test", "tests", "support", "queue-tool",
                                                        "queue-tool"))
    p.add_argument("--count", type=int, default=200)
    p.add_argument("--other", type=int, default=10000)
    p.add_argument("--mordax", default=None)
    p.add_argument("--full", type=int, default=100000)
    args = p.parse_args()
    work = tempfile.mkdtemp(prefix="queue-scale-")
    try:
        root = os.path.join(work, "served")
        os.makedirs(os.path.join(root, "small"))
        os.makedirs(os.path.join(root, "many"))
        for i in range(args.count):
            with open(os.path.join(root, "small", "f%04d.txt" % i), "wb") as f:
                f.write(os.urandom(2000))
        for i in range(args.other):
            with open(os.path.join(root, "many", "m%05d.txt" % i), "wb") as f:
                f.write(b"x")
        server, port = start_server(root, work)
        try:
            empty, f1, g1 = measure(args.queue_tool, port, args.count, 0, work)
            full, f2, g2 = measure(args.queue_tool, port, args.count, args.other, work)
            print("%d files as %d rows, empty queue:      %.2f ms per file (%d failed, %d arrived)" %
                  (args.count, args.count, empty * 1000, f1, g1))
            print("%d files as %d rows, %d other rows: %.2f ms per file (%d failed, %d arrived)" %
                  (args.count, args.count, args.other, full * 1000, f2, g2))
            print("ratio: %.2f (goal: at most 1.5)" % (full / empty))

            home = tempfile.mkdtemp(dir=work)
            sid = tool(args.queue_tool, home, "add-server", "Bench", "ftp://127.0.0.1:%d/" % port, "bench",
                       "bench-pass").strip()
            t0 = time.monotonic()
            out, err = tool(args.queue_tool, home, "download-all", sid, "/many", os.path.join(work, "many-dest"),
                            with_err=True)
            took = time.monotonic() - t0
            held = [line.split()[2] for line in err.splitlines() if line.startswith("entry point: ")]
            print("queueing %d ticked files: the entry point held the main thread %s ms "
                  "(%.2f s with the process start and the listing)" % (len(out.split()) - 1, held[0], took))

            # One more file behind a long queue: the entry point's cost must
            # not follow the rows already stored (their read is a worker's).
            add_other_rows(home, args.full)
            out, err = tool(args.queue_tool, home, "download", sid, "/small/f0000.txt",
                            os.path.join(work, "many-dest"), with_err=True)
            held = [line.split()[2] for line in err.splitlines() if line.startswith("entry point: ")]
            print("queueing 1 file behind %d stored rows: the entry point held the main thread %s ms" %
                  (args.full + args.other, held[0]))

            if args.mordax:
                to_alert, screens, reports, status = full_disk(args.queue_tool, args.mordax, port, args.full, work)
                print("%d waiting rows on a full disk: exit status %d; transfer screen to the alert %.2f s; "
                      "each screen %s s" % (args.full, status, to_alert or -1,
                                            ", ".join("%.3f" % t for t in screens)))
                for line in reports:
                    print("  " + line)
        finally:
            server.terminate()
            server.wait()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
