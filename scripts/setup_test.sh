#!/usr/bin/env bash
# Runs scripts/setup against stand-ins for dpkg-query, apt-get, npm, sudo and id, and checks
# what it asks of them: apt only for what is missing, nothing when nothing is, and a loud
# failure when apt fails.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A copy of the tree's shape that setup walks: scripts/setup and the interop package folders.
make_tree() {
  local tree=$1
  mkdir -p "$tree/scripts" "$tree/tools/sqlcipher-interop" "$tree/tools/mls-interop" "$tree/bin"
  cp "$here/setup" "$tree/scripts/setup"
  echo '{}' >"$tree/tools/sqlcipher-interop/package.json"
  mkdir -p "$tree/tools/sqlcipher-interop/node_modules/@signalapp/sqlcipher"
  echo '{}' >"$tree/tools/mls-interop/package.json"
  mkdir -p "$tree/tools/mls-interop/node_modules/ts-mls"

  # dpkg-query: every asked package is installed but those named in $MISSING; exits 1 when
  # any is unknown, as the real one does.
  cat >"$tree/bin/dpkg-query" <<'EOF'
#!/usr/bin/env bash
status=0
for arg in "$@"; do
  case "$arg" in -*) continue ;; esac
  if [[ " $MISSING " == *" $arg "* ]]; then
    echo "dpkg-query: no packages found matching $arg" >&2
    status=1
  else
    echo "$arg installed"
  fi
done
exit $status
EOF
  cat >"$tree/bin/apt-get" <<'EOF'
#!/usr/bin/env bash
echo "apt-get $*" >>"$LOG"
[ "${APT_FAIL:-}" != "$1" ] || { echo "E: apt-get $1 failed" >&2; exit 100; }
EOF
  cat >"$tree/bin/npm" <<'EOF'
#!/usr/bin/env bash
echo "npm $* in $(basename "$PWD")" >>"$LOG"
case "$(basename "$PWD")" in
  sqlcipher-interop) mkdir -p node_modules/@signalapp/sqlcipher ;;
  mls-interop) mkdir -p node_modules/ts-mls ;;
esac
EOF
  cat >"$tree/bin/sudo" <<'EOF'
#!/usr/bin/env bash
echo "sudo $1" >>"$LOG"
exec "$@"
EOF
  cat >"$tree/bin/id" <<'EOF'
#!/usr/bin/env bash
echo "${FAKE_UID:-0}"
EOF
  chmod +x "$tree/bin"/* "$tree/scripts/setup"
}

# run <name> [VAR=value ...]: runs setup in a fresh tree; leaves its output and calls in $out, $log.
run() {
  local name=$1
  shift
  tree="$work/$name"
  make_tree "$tree"
  log="$tree/calls.log"
  : >"$log"
  out=$(env "$@" LOG="$log" PATH="$tree/bin:$PATH" "$tree/scripts/setup" 2>&1)
  status=$?
}

run nothing-missing MISSING=""
[ "$status" -eq 0 ] || fail "nothing missing: exit $status: $out"
! grep -q apt-get "$log" || fail "nothing missing: apt was called: $(cat "$log")"

run one-missing MISSING="xdotool"
[ "$status" -eq 0 ] || fail "one missing: exit $status: $out"
grep -qx "apt-get update -qq" "$log" || fail "one missing: no apt-get update: $(cat "$log")"
install=$(grep "apt-get install" "$log")
[[ "$install" == *" xdotool" ]] || fail "one missing: install line '$install'"
[ "$(wc -w <<<"${install#*--no-install-recommends}")" -eq 1 ] || fail "one missing: asked for more: '$install'"
grep -q "installing xdotool" <<<"$out" || fail "one missing: the step was not printed: $out"

run two-missing-as-user MISSING="openbox xdotool" FAKE_UID=1000
[ "$status" -eq 0 ] || fail "as user: exit $status: $out"
grep -q "sudo apt-get" "$log" || fail "as user: apt not run through sudo: $(cat "$log")"
install=$(grep "apt-get install" "$log")
[ "$(wc -w <<<"${install#*--no-install-recommends}")" -eq 2 ] && [[ "$install" == *" openbox"* && "$install" == *" xdotool"* ]] \
  || fail "as user: install line: '$install'"

run apt-install-fails MISSING="xdotool" APT_FAIL=install
[ "$status" -ne 0 ] || fail "failing install: setup succeeded"
grep -q "^setup: apt-get install failed for: xdotool$" <<<"$out" || fail "failing install: no line naming what failed: $out"

run apt-update-fails MISSING="xdotool" APT_FAIL=update
[ "$status" -ne 0 ] || fail "failing update: setup succeeded"
grep -q "^setup: apt-get update failed$" <<<"$out" || fail "failing update: no line naming what failed: $out"
! grep -q "apt-get install" "$log" || fail "failing update: went on to install"

# Each interop package is installed when missing, in its own folder, and only then.
for folder in sqlcipher-interop mls-interop; do
  run "$folder-missing" MISSING=""
  rm -rf "$tree/tools/$folder/node_modules"
  out=$(env LOG="$log" PATH="$tree/bin:$PATH" "$tree/scripts/setup" 2>&1)
  status=$?
  [ "$status" -eq 0 ] || fail "$folder: exit $status: $out"
  [ "$(grep -c "^npm ci" "$log")" -eq 1 ] && grep -q "^npm ci.* in $folder$" "$log" \
    || fail "$folder: npm ci was not asked once, in its folder: $(cat "$log")"
done

run interops-present MISSING=""
! grep -q "^npm" "$log" || fail "interop packages present: npm was called: $(cat "$log")"

if ((failures)); then
  echo "$failures set-up check(s) failed" >&2
  exit 1
fi
echo "set-up checks passed"
