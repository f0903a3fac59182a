#!/usr/bin/env bash
# Writes sqlcipher4.db from sqlcipher4.sql with a real SQLCipher 4 (scripts/setup installs it),
# under the raw key 00 01 02 … 1f. The page codec's tests decrypt it and re-encrypt every page.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
rm -f "$here/sqlcipher4.db"
node "$here/../../../../tools/sqlcipher-interop/sqlcipher.mjs" exec "$here/sqlcipher4.db" \
  000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f "$here/sqlcipher4.sql"
