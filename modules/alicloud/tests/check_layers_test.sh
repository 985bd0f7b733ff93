#!/usr/bin/env bash
# scripts/check-layers passes on the tree as it is, and fails, naming the
# file, the line and the layers, on a copy with one include planted in each
# direction the layers forbid: generic code reaching into the tool, and a
# handler reaching up into the command table.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
CHECK=$ROOT/scripts/check-layers
"$CHECK" "$ROOT"

COPY=$(mktemp -d)
trap 'rm -rf "$COPY"' EXIT
mkdir -p "$COPY/modules/alicloud" "$COPY/cmake"
cp "$ROOT/cmake/layers.txt" "$COPY/cmake/"
cp -r "$ROOT/core" "$COPY/"
cp -r "$ROOT/modules/alicloud/src" "$COPY/modules/alicloud/"
check_planted() {  # FILE INCLUDE EXPECTED
  cp "$ROOT/$1" "$COPY/$1.kept"
  printf '#include "%s"\n' "$2" >> "$COPY/$1"
  if out=$("$CHECK" "$COPY" 2>&1); then
    echo "an include of $2 in $1 passed the check" >&2
    exit 1
  fi
  grep -qxF "$3" <<<"$out" || { echo "expected: $3"; echo "got: $out"; exit 1; } >&2
  mv "$COPY/$1.kept" "$COPY/$1"
  "$CHECK" "$COPY"
}
lines() { wc -l < "$ROOT/$1" | tr -d ' '; }
f=core/text/text.cpp
check_planted $f https/url.hpp "$f:$(( $(lines $f) + 1 )): core/text may not include https/url.hpp (https)"
f=modules/alicloud/src/commands/chat.cpp
check_planted $f cli/table.hpp "$f:$(( $(lines $f) + 1 )): commands may not include cli/table.hpp (cli)"
f=modules/alicloud/src/fleet/accounts.cpp
check_planted $f modelservice/catalogue.hpp \
  "$f:$(( $(lines $f) + 1 )): fleet may not include modelservice/catalogue.hpp (modelservice)"
echo "layers hold"
