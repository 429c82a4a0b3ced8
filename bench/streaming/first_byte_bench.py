#!/usr/bin/python3
"""Time from a range request to its first byte: through the streaming server
(stream-tool serving a file of a local pyftpdlib server) and directly from
that FTP server with curl, for the same ranges. Everything runs on 127.0.0.1
and stops by itself after a bounded number of requests.

    first_byte_bench.py --stream-tool PATH [--rounds N] [--size-mb M]

Prints one line per range with the median and the 90th percentile, in
milliseconds, of the time from starting curl to the first body byte on its
output, for both paths (curl's own start-up is in both).
"""
import argparse
import os
import secrets
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, proc, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise RuntimeError("the FTP server ended early")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("the FTP server did not come up")


def first_byte_ms(url, byte_range, extra=()):
    """Runs curl for the range and answers the time from starting it to the
    first byte of the body on its output, and the body's size. The head of an
    HTTP answer does not count: only body bytes do."""
    start = time.monotonic()
    proc = subprocess.Popen(["curl", "-sS", "--max-time", "60", "-r", byte_range, *extra, url],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    first = os.read(proc.stdout.fileno(), 65536)
    elapsed = (time.monotonic() - start) * 1000.0
    size = len(first)
    while True:
        more = os.read(proc.stdout.fileno(), 1 << 20)
        if not more:
            break
        size += len(more)
    err = proc.stderr.read()
    if proc.wait() != 0 or not first:
        raise RuntimeError("curl failed for %s %s: %s" % (url, byte_range, err.decode(errors="replace")))
    return elapsed, size


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stream-tool", required=True)
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--size-mb", type=int, default=64)
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="mordax-stream-bench-")
    procs = []
    try:
        size = args.size_mb * 1024 * 1024
        with open(os.path.join(folder, "movie.mp4"), "wb") as f:
            f.write(secrets.token_bytes(size))
        user, password = "bench", secrets.token_hex(8)
        ftp_port = free_port()
        ftp = subprocess.Popen(
            ["/usr/bin/python3", "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", str(ftp_port), "-d", folder,
             "-u", user, "-P", password],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(ftp)
        wait_for_port(ftp_port, ftp)

        tool = subprocess.Popen(
            [args.stream_tool, "--port", "0", "ftp://127.0.0.1:%d/" % ftp_port, user, password, "/movie.mp4"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        procs.append(tool)
        line = tool.stdout.readline()
        if not line.startswith("stream-tool serving "):
            raise RuntimeError("stream-tool did not start: " + line + tool.stdout.read())
        local_url = line.split(" ", 2)[2].strip()
        direct_url = "ftp://127.0.0.1:%d/movie.mp4" % ftp_port
        direct_auth = ["--user", "%s:%s" % (user, password)]

        mb = 1024 * 1024
        ranges = [
            ("start, 64 KiB", "0-65535"),
            ("middle, 1 MiB", "%d-%d" % (size // 2, size // 2 + mb - 1)),
            ("near the end, 256 KiB", "%d-%d" % (size - 256 * 1024, size - 1)),
            ("open-ended from 3/4", "%d-" % (size * 3 // 4)),
        ]
        print("time to first body byte, ms (median / p90 over %d rounds), file of %d MiB on pyftpdlib, loopback"
              % (args.rounds, args.size_mb))
        print("%-24s %22s %22s" % ("range", "through the server", "curl from FTP"))
        for name, byte_range in ranges:
            through, direct = [], []
            for _ in range(args.rounds):
                t, n1 = first_byte_ms(local_url, byte_range)
                d, n2 = first_byte_ms(direct_url, byte_range, direct_auth)
                if n1 != n2:
                    raise RuntimeError("sizes differ for %s: %d and %d" % (byte_range, n1, n2))
                through.append(t)
                direct.append(d)

            def fmt(values):
                q = statistics.quantiles(values, n=10)
                return "%8.1f / %8.1f" % (statistics.median(values), q[8])

            print("%-24s %22s %22s" % (name, fmt(through), fmt(direct)))
    finally:
        for proc in reversed(procs):
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
