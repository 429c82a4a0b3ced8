#!/usr/bin/env bash
# The main thread's time in the application's launch, with an empty
# container and with each kind of user data large: 200,000 files in
# Documents, 100,000 rows in the transfer queue (half finished), 100 and
# 1,000 saved servers, 100,000 files in the cache and 100,000 rows of
# history. The launch runs as the main loop's first block; the loop's watch
# (built with the tests) reports its processor time. Target: under a second
# whatever the data.
#
#   bench/launch/run.sh PATH/TO/mordax [ROUNDS]
#
# The mordax of a Release build with -DMORDAX_BENCH=ON and the tests (which
# bring the watch); each case runs ROUNDS times (default 2) with each
# delegate (the browsers' and the full application's).
set -euo pipefail
mordax=${1:?path to mordax}
rounds=${2:-2}
work=$(mktemp -d "${TMPDIR:-/tmp}/launch-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
printf 'quit\n' >"$work/quit"

# Fills a container made by a first start: FILES files in Documents, ROWS
# queue rows, SERVERS servers, CACHED files in the cache, HISTORY rows.
fill() {
    python3 - "$@" <<'PY'
import os, sqlite3, sys, uuid
home = sys.argv[1]
files, rows, servers, cached, history = (int(x) for x in sys.argv[2:7])
many = os.path.join(home, "Documents", "many")
os.makedirs(many, exist_ok=True)
for i in range(files):
    open(os.path.join(many, "f%06d.txt" % i), "w").close()
cache = os.path.join(home, "Library", "Caches", "server", "many")
os.makedirs(cache, exist_ok=True)
for i in range(cached):
    with open(os.path.join(cache, "c%06d.bin" % i), "w") as f:
        f.write("x")
db = [os.path.join(d, "db.sqlite") for d, _, names in os.walk(home) if "db.sqlite" in names][0]
con = sqlite3.connect(db)
con.executemany(
    "INSERT INTO transmission_info_2 (server_uuid, source_path, target_path, protocol_type, transmission_type, "
    "transmission_status, transmission_percent, source_filename, file_format, source_timestamp, message, sync) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
    [("gone-server", "/old/file-%d.txt" % i, "/nowhere", 4, 2, 1 if i % 2 == 0 else 2, 1.0 if i % 2 == 0 else 0.0,
      "file-%d.txt" % i, "txt", 0.0, "Finished" if i % 2 == 0 else None, 0) for i in range(rows)])
for i in range(servers):
    server = str(uuid.uuid4()).upper()
    con.execute("INSERT INTO server_info (server_uuid, protocol_type, display_name) VALUES (?, 0, ?)",
                (server, "Server %d" % i))
    con.executemany("INSERT INTO server_props (server_uuid, key, value) VALUES (?, ?, ?)",
                    [(server, "FTP_HOST_KEY", "127.0.0.1"), (server, "FTP_PORT_KEY", "21"),
                     (server, "FTP_USERNAME_KEY", "user")])
con.executemany("INSERT INTO history (file_path, server_uuid, timestamp) VALUES (?, '', ?)",
                [("/Documents/many/f%06d.txt" % i, 1.7e9 + i) for i in range(history)])
con.commit()
PY
}

# One case: its name, then FILES ROWS SERVERS CACHED HISTORY.
measure() {
    local name=$1
    shift
    local home=$work/home
    for delegate in --browsers ""; do
        rm -rf "$home"
        local args=(--home "$home" --idiom iphone --ftp-port "$(port)" --stream-port "$(port)"
            --feed-url "http://127.0.0.1:$(port)/feed.json" --script "$work/quit")
        [[ -n $delegate ]] && args+=("$delegate")
        "$mordax" "${args[@]}" >/dev/null 2>&1
        fill "$home" "$@"
        local figures=()
        for _ in $(seq 1 "$rounds"); do
            MORDAX_MAIN_LOOP_WATCH=1 "$mordax" "${args[@]}" >/dev/null 2>"$work/err" || true
            local ms
            ms=$(sed -n 's/^main-loop watch: \([0-9]*\) ms .* in the application.s launch.*/\1/p' "$work/err")
            if [[ -z $ms ]]; then
                echo "no report of the launch: is this a build with the tests (the watch)?" >&2
                exit 2
            fi
            figures+=("$ms")
        done
        printf '%-34s %-10s launch %s ms\n' "$name" "${delegate:---full}" "${figures[*]}"
    done
}
measure "empty" 0 0 0 0 0
measure "200,000 files in Documents" 200000 0 0 0 0
measure "100,000 queue rows" 0 100000 0 0 0
measure "100 servers" 0 0 100 0 0
measure "1,000 servers" 0 0 1000 0 0
measure "100,000 cached files" 0 0 0 100000 0
measure "100,000 history rows" 0 0 0 0 100000
