#!/bin/sh
# Passes when SYMBOL is the only dynamic symbol LIBRARY defines.
#   exported_symbols_test.sh LIBRARY SYMBOL
set -eu
symbols=$(nm -D --defined-only "$1" | awk '{ print $NF }')
if [ "$symbols" != "$2" ]; then
  printf '%s exports:\n%s\nexpected %s alone\n' "$1" "$symbols" "$2"
  exit 1
fi
