#!/usr/bin/env bash
# Peak memory of emailing one large file from the local browser: the file is
# ticked, Email opens the composer, Send writes the mail to Outbox/1, and the
# process's peak resident size is read with /usr/bin/time.
#
#   bench/mail/run.sh PATH/TO/mordax [SIZE]
#
# SIZE is the file's size for truncate (default 1G; the file is sparse, so
# making it is instant, but the outbox copy takes that much disk). Target:
# peak RSS below a quarter of the file's size (the file is copied by
# streaming, never read whole). Build without sanitizers
# (-DCMAKE_BUILD_TYPE=Release -DMORDAX_SANITIZE=OFF) for numbers that mean
# something; a sanitizer build works too, its peak is only higher.
set -euo pipefail
app=${1:?path to mordax}
size=${2:-1G}
home=$(mktemp -d "${TMPDIR:-/tmp}/mail-bench-XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/Documents"
truncate -s "$size" "$home/Documents/big.bin"
bytes=$(stat -c %s "$home/Documents/big.bin")
cat > "$home/script" <<'SCRIPT'
tap Local
waitfor big.bin
button Edit
tap big.bin
button Email
waitfor Send
button Send
waitgone Send 3600
quit
SCRIPT
/usr/bin/time -f '%M %e' -o "$home/time" "$app" --browsers --idiom iphone --home "$home" --script "$home/script" > /dev/null
read -r peak_kb wall < "$home/time"
copied=$(stat -c %s "$home/Outbox/1/big.bin" 2>/dev/null || echo 0)
printf 'file:      %d bytes (outbox copy: %d bytes)\n' "$bytes" "$copied"
printf 'wall:      %s s\n' "$wall"
printf 'peak RSS:  %d KiB = %.1f%% of the file (target < 25%%)\n' "$peak_kb" \
    "$(awk -v p="$peak_kb" -v b="$bytes" 'BEGIN { print 100 * p * 1024 / b }')"
[[ $copied -eq $bytes ]] || { echo "the outbox copy is not whole" >&2; exit 1; }
awk -v p="$peak_kb" -v b="$bytes" 'BEGIN { exit !(p * 1024 * 4 < b) }' || { echo "over target" >&2; exit 1; }
