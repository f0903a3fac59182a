#!/usr/bin/env bash
# Times the whole-script workloads of cipher_workloads.json, each step one exec, best of
# GB_BENCH_ROUNDS (5) interleaved rounds: on the system SQLite plain and with our encrypted VFS
# (sqlite3_exec), and on a real SQLCipher 4 keyed and unkeyed (its exec). SQLCipher bundles a
# newer SQLite built differently, so the fair measure of the codec itself is the last two
# columns: what encryption adds to each engine.
# Usage: bench/sqlcipher_compare.sh <build-dir>   (scripts/bench runs it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
timer="$build/bench/cipher_exec_timer"
node_tool="$root/tools/sqlcipher-interop/sqlcipher.mjs"
steps="$root/bench/cipher_workloads.json"
key=2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfe
if ! command -v node >/dev/null || [ ! -d "$root/tools/sqlcipher-interop/node_modules/@signalapp/sqlcipher" ]; then
  echo "sqlcipher_compare: the SQLCipher package is not installed (scripts/setup); skipped"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rounds=${GB_BENCH_ROUNDS:-5}
for round in $(seq "$rounds"); do
  for engine in plain cipher sqlcipher sqlcipher-plain; do
    rm -f "$work/db" "$work/db-wal" "$work/db-shm"
    case $engine in
      sqlcipher) node "$node_tool" time "$work/db" "$key" "$steps" ;;
      sqlcipher-plain) node "$node_tool" time "$work/db" - "$steps" ;;
      *) "$timer" "$engine" "$work/db" "$key" "$steps" ;;
    esac >"$work/$engine.$round.json"
  done
done
python3 - "$work" "$steps" "$rounds" <<'PY'
import json, sys
work, steps, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
names = [s["name"] for s in json.load(open(steps))]
best = {}
for engine in ("plain", "cipher", "sqlcipher", "sqlcipher-plain"):
    runs = [json.load(open(f"{work}/{engine}.{r}.json")) for r in range(1, rounds + 1)]
    best[engine] = {n: min(run[n] for run in runs) for n in names}
print(f"{'seconds, best of ' + str(rounds):<26}{'sqlite':>9}{'ours':>9}{'sqlcipher':>11}{'its sqlite':>12}"
      f"{'ours/sqlc':>11}{'ours/sqlite':>13}{'sqlc/its':>10}")
for n in names:
    p, o = best["plain"][n], best["cipher"][n]
    s, sp = best["sqlcipher"][n], best["sqlcipher-plain"][n]
    print(f"{n:<26}{p:>9.3f}{o:>9.3f}{s:>11.3f}{sp:>12.3f}{o / s:>10.2f}x{o / p:>12.2f}x{s / sp:>9.2f}x")
PY
