#!/usr/bin/env python3
"""Writes the reference dumps of the differential tokenizer test.

    make_dumps.py TOKENIZE GRAMMAR_DIR

Runs the given `tokenize` tool (a build of the engine whose output the test
must keep reproducing) over every file named in list.txt, and writes beside
the list:
  dumps/NAME.tsv.gz  the tool's rows, gzip-compressed without a time stamp
  dumps/NAME.err.gz  its messages (rules that matched nothing), when any
  manifest.txt       grammar, file, its size and FNV-1a 64 hash, dump name

The test compares the engine's rows for each file with its dump, and skips a
file whose size or hash on this machine differs from the manifest's.
"""

import gzip
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def fnv1a64(data):
    h = 0xcbf29ce484222325
    for b in data:
        h ^= b
        h = (h * 0x100000001b3) & 0xffffffffffffffff
    return h


def entries():
    with open(os.path.join(HERE, "list.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line and not line.startswith("#"):
                grammar, name = line.split("\t")
                yield grammar, name


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    tool, grammars = sys.argv[1], sys.argv[2]
    os.makedirs(os.path.join(HERE, "dumps"), exist_ok=True)
    manifest = []
    for grammar, name in entries():
        path = name if name.startswith("/") else os.path.join(HERE, "samples", name)
        data = open(path, "rb").read()
        run = subprocess.run([tool, grammars, grammar, path], check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        rows = run.stdout
        dump = re.sub(r"[^A-Za-z0-9.+-]", "_", grammar + "-" + os.path.basename(name)) + ".tsv.gz"
        with open(os.path.join(HERE, "dumps", dump), "wb") as out:
            out.write(gzip.compress(rows, 9, mtime=0))
        err = os.path.join(HERE, "dumps", dump.replace(".tsv.gz", ".err.gz"))
        if run.stderr:
            with open(err, "wb") as out:
                out.write(gzip.compress(run.stderr, 9, mtime=0))
        elif os.path.exists(err):
            os.remove(err)
        manifest.append("\t".join([grammar, name, str(len(data)), "%016x" % fnv1a64(data), dump]))
        print("%-20s %8d bytes %9d bytes of rows  %s" % (grammar, len(data), len(rows), name))
    with open(os.path.join(HERE, "manifest.txt"), "w", encoding="utf-8") as f:
        f.write("# grammar\tfile\tsize\tFNV-1a 64\tdump (written by make_dumps.py)\n")
        f.write("\n".join(manifest) + "\n")


if __name__ == "__main__":
    main()
