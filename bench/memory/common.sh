# Sourced by the memory benches: a work folder, removed at exit with the
# program still running there stopped; the program started on a pipe of
# commands; commands sent one step at a time; its resident size.
#
#   source common.sh NAME     (sets work to a new folder named after NAME)
work=$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX")
pid=
cleanup() {
    [[ -n $pid ]] && kill "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Starts the program with its arguments, its commands read from a pipe
# given as --script, its output in $work/out and $work/err.
start() {
    rm -f "$work/script" "$work/out" "$work/err"
    mkfifo "$work/script"
    "$@" --script "$work/script" >"$work/out" 2>"$work/err" &
    pid=$!
    exec 3>"$work/script"
    step=0
}

# Sends the commands, then `screen`, and waits until that screen has
# printed (its echo): every command before it has ended. Ends the bench
# when the program ended or refused a command.
send() {
    step=$((step + 1))
    printf '%s\nscreen\n' "$1" >&3
    while [[ $(grep -c '^> screen' "$work/out" || true) -lt $step ]]; do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "mordax ended before: $1" >&2
            cat "$work/err" >&2
            exit 1
        fi
        sleep 0.05
    done
    if grep -q '^! ' "$work/out"; then
        echo "refused during: $1" >&2
        grep '^! ' "$work/out" >&2
        exit 1
    fi
}

# Ends the session and waits for the program.
finish() {
    printf 'quit\n' >&3
    exec 3>&-
    wait "$pid"
    pid=
}

# The program's resident size in KiB.
rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$pid/status"; }
