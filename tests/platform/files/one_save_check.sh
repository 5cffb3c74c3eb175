#!/usr/bin/env bash
# Every file the product saves goes through platform/files: no other code
# renames, syncs or makes temporaries of its own. The one rename left is the
# pipe layer's, which swaps a socket's name, not a saved file.
#   one_save_check.sh <source dir>
set -euo pipefail
cd "$1"
found="$(grep -rnE '\b(rename|renameat2?|fsync|fdatasync|mkstemp|mkostemp|tmpfile)[[:space:]]*\(|RENAME_EXCHANGE|gsf_output_stdio_new' \
  --include='*.cpp' --include='*.h' --include='*.c' engine agent host modules platform tools standins 2>/dev/null |
  grep -v '^platform/files/' |
  grep -v '^platform/pipe/pipe.cpp:.*rename(side.c_str(), Path().c_str())' || true)"
if [[ -n "$found" ]]; then
  echo "a save outside platform/files:"
  echo "$found"
  exit 1
fi
echo "every save goes through platform/files"
