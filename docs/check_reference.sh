#!/usr/bin/env bash
# Keeps docs/reference.md true: every config.ini key the engine and the host
# read, and every ZUNT_* environment variable the sources name, must be listed
# there (in backticks).
#   check_reference.sh <engine source dir>
set -euo pipefail
root=$1
reference="$root/docs/reference.md"
sources=("$root"/zunt_*/src "$root"/examples/*/src)

keys=$(grep -rhoE 'get_[a-z_0-9]+\([^")]*"[A-Z][A-Z0-9_]+"' "${sources[@]}" | grep -oE '"[A-Z][A-Z0-9_]+"' || true)
variables=$(grep -rhoE '"ZUNT_[A-Z0-9_]+"' "${sources[@]}" || true)
missing=0
for name in $(printf '%s\n%s\n' "$keys" "$variables" | tr -d '"' | sort -u); do
  if ! grep -qF "\`$name\`" "$reference"; then
    echo "docs/reference.md does not list $name"
    missing=1
  fi
done
# The host warns about keys a letter or two off the ones it knows: it must
# know every key the engine and the host read.
engine_keys=$(grep -rhoE 'get_[a-z_0-9]+\([^")]*"[A-Z][A-Z0-9_]+"' "$root"/zunt_*/src | grep -oE '"[A-Z][A-Z0-9_]+"' || true)
for name in $(printf '%s\n' "$engine_keys" | sort -u); do
  if ! grep -qF "$name" "$root/zunt_native/src/config_check.hpp"; then
    echo "zunt_native/src/config_check.hpp does not know the key $name"
    missing=1
  fi
done
[ "$missing" -eq 0 ] && echo "every key and variable is listed"
exit "$missing"
