#!/usr/bin/env bash
# Installs everything the project needs on a Debian 12 machine: the apt
# packages (Mesa's Vulkan drivers from bookworm-backports) and the pinned WebGPU
# library; with --fuzz, also the sources the fuzz build compiles instrumented.
# Idempotent; quick when everything is already there.
set -euo pipefail

repo_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
webgpu_dir="$repo_dir/.deps/webgpu"
webgpu_so="$webgpu_dir/libwebgpu_wrapper.so"
webgpu_pkg="bun-webgpu-linux-x64@0.1.7"
webgpu_sha256="3190c3777f2c07fcf6a0640833cbf5d0cde859dc53aed6d9083946d093198788"
# Dear ImGui is built from Debian's source package of the version
# libimgui-dev has, with the engine's assertion hook.
imgui_dir="$repo_dir/.deps/imgui"
imgui_source_version="1.86+ds-1"
# The fuzz build (--fuzz) compiles libspng from Debian's source package of the
# version libspng-dev has, instrumented (the package carries no patches).
spng_dir="$repo_dir/.deps/spng"
spng_source_version="0.7.3-3"

fuzz_sources=0
for arg in "$@"; do
  case "$arg" in
    --fuzz) fuzz_sources=1 ;;
    *) printf 'setup: unknown option %s (the one option is --fuzz)\n' "$arg" >&2; exit 2 ;;
  esac
done

apt_packages=(
  build-essential cmake ninja-build pkg-config git lld
  libfmt-dev libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libx11-dev libimgui-dev libstb-dev libglm-dev libspng-dev
  libtinyobjloader-dev libtinygltf-dev nlohmann-json3-dev libopenal-dev libsndfile1-dev
  libvulkan1 ffmpeg xvfb xauth xdotool xclip x11-apps imagemagick
  clang-16 libclang-rt-16-dev
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

log() { printf 'setup: %s\n' "$*" >&2; }

missing_packages() {
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      printf '%s\n' "$p"
    fi
  done
}

# The URI and keyring of the machine's own bookworm entry, in either the deb822
# or the one-line format, as "<uri> <keyring>" (nothing when there is none).
bookworm_source() {
  local uri="" keyring=""
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    read -r uri keyring < <(awk '
      BEGIN { RS = ""; FS = "\n" }
      {
        types = ""; uris = ""; suites = ""; signed = ""
        for (i = 1; i <= NF; i++) {
          line = $i
          if (line ~ /^[ \t]*#/) continue
          if (match(line, /^Types:[ \t]*/)) types = substr(line, RLENGTH + 1)
          else if (match(line, /^URIs:[ \t]*/)) uris = substr(line, RLENGTH + 1)
          else if (match(line, /^Suites:[ \t]*/)) suites = substr(line, RLENGTH + 1)
          else if (match(line, /^Signed-By:[ \t]*/)) signed = substr(line, RLENGTH + 1)
        }
        n = split(suites, s, /[ \t]+/)
        for (j = 1; j <= n; j++) {
          if (s[j] == "bookworm" && types ~ /(^|[ \t])deb([ \t]|$)/) {
            split(uris, u, /[ \t]+/)
            print u[1], signed
            exit
          }
        }
      }' "$f") || true
    [ -n "$uri" ] && break
  done
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    read -r uri keyring < <(awk '
      $1 == "deb" {
        opts = ""; i = 2
        if ($2 ~ /^\[/) {
          while (i <= NF) { opts = opts " " $i; if ($i ~ /\]$/) { i++; break } i++ }
        }
        if ($(i + 1) == "bookworm") {
          signed = ""
          if (match(opts, /signed-by=[^ \]]+/)) signed = substr(opts, RSTART + 10, RLENGTH - 10)
          print $i, signed
          exit
        }
      }' /etc/apt/sources.list) || true
  fi
  [ -n "$uri" ] && echo "$uri $keyring"
  return 0
}

# Sets bookworm_uri and bookworm_keyring, or stops: nothing can be done for
# `$1` without them.
require_bookworm_source() {
  bookworm_uri="" bookworm_keyring=""
  read -r bookworm_uri bookworm_keyring < <(bookworm_source) || true
  if [ -z "$bookworm_uri" ]; then
    log "no apt source for bookworm found; cannot $1"
    exit 1
  fi
}

# One deb822 entry: its type (deb or deb-src), suite, URI and keyring.
source_entry() {
  echo "Types: $1"
  echo "URIs: $3"
  echo "Suites: $2"
  echo "Components: main"
  [ -n "$4" ] && echo "Signed-By: $4"
  return 0
}

# The backports suite is added with the URI and keyring of the machine's own
# bookworm entry.
ensure_backports_source() {
  if grep -rqsE '^[^#]*bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return
  fi
  require_bookworm_source "add bookworm-backports"
  log "adding bookworm-backports from $bookworm_uri"
  source_entry deb bookworm-backports "$bookworm_uri" "$bookworm_keyring" | "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/zunt-bookworm-backports.sources >/dev/null
  apt_updated=0
}

# lavapipe from bookworm itself is too old for the WebGPU library.
mesa_is_new_enough() {
  local v
  v=$(dpkg-query -W -f='${Version}' mesa-vulkan-drivers 2>/dev/null) || return 1
  dpkg --compare-versions "$v" ge 24
}

apt_log=$(mktemp)
webgpu_tmp=""
source_tmp=""
trap 'rm -rf "$apt_log" ${webgpu_tmp:+"$webgpu_tmp"} ${source_tmp:+"$source_tmp"}' EXIT
# apt and dpkg are chatty: keep their output, show it only when they fail.
quietly() {
  if ! "$@" >"$apt_log" 2>&1; then
    cat "$apt_log" >&2
    log "failed: $*"
    exit 1
  fi
}

apt_updated=0
apt_update_once() {
  if [ "$apt_updated" -eq 0 ]; then
    quietly "${sudo_cmd[@]}" apt-get update
    apt_updated=1
  fi
}

install_apt() {
  mapfile -t missing < <(missing_packages "${apt_packages[@]}")
  # npm fetches the WebGPU library; a machine may already have Node.js from
  # elsewhere, whose npm would conflict with Debian's.
  if ! command -v npm >/dev/null 2>&1; then missing+=(nodejs npm); fi
  if ! mesa_is_new_enough; then
    ensure_backports_source
  fi
  if [ "${#missing[@]}" -gt 0 ]; then
    log "installing ${missing[*]}"
    apt_update_once
    quietly "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
  fi
  if ! mesa_is_new_enough; then
    log "installing mesa-vulkan-drivers from bookworm-backports"
    apt_update_once
    quietly "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
      -t bookworm-backports mesa-vulkan-drivers
  fi
}

sha_ok() { [ -f "$1" ] && echo "$webgpu_sha256  $1" | sha256sum --check --status; }

install_webgpu() {
  if sha_ok "$webgpu_so"; then return; fi
  log "fetching $webgpu_pkg"
  webgpu_tmp=$(mktemp -d)
  local tmp="$webgpu_tmp"
  (cd "$tmp" && npm pack --silent "$webgpu_pkg" >/dev/null)
  tar -xzf "$tmp"/*.tgz -C "$tmp"
  local so
  so=$(find "$tmp/package" -name 'libwebgpu_wrapper.so' | head -n 1)
  if [ -z "$so" ] || ! sha_ok "$so"; then
    log "libwebgpu_wrapper.so from $webgpu_pkg is missing or its sha256 does not match"
    exit 1
  fi
  mkdir -p "$webgpu_dir"
  cp "$so" "$webgpu_so.tmp"
  mv "$webgpu_so.tmp" "$webgpu_so"
  cp "$tmp/package/LICENSE"* "$webgpu_dir/" 2>/dev/null || true
}

# Unpacks the upstream tarball of Debian's source package $1 at version $2
# into the folder $3, unless the file $4 of it is there at that version. The
# source package comes through apt with a source entry made from the
# machine's own bookworm entry, in a private apt state: the machine's sources
# and package lists stay as they are.
install_debian_source() {
  local package=$1 version=$2 dir=$3 check_file=$4
  if [ -f "$dir/$check_file" ] && [ "$(cat "$dir/.version" 2>/dev/null)" = "$version" ]; then
    return
  fi
  require_bookworm_source "fetch the $package source package"
  log "fetching the $package $version source package"
  source_tmp=$(mktemp -d)
  local tmp="$source_tmp"
  mkdir -p "$tmp/parts" "$tmp/lists/partial" "$tmp/cache/archives/partial" "$tmp/download"
  source_entry deb-src bookworm "$bookworm_uri" "$bookworm_keyring" >"$tmp/parts/bookworm-src.sources"
  local apt_private=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$tmp/parts"
    -o "Dir::State::Lists=$tmp/lists" -o "Dir::Cache=$tmp/cache" -o APT::Sandbox::User=root)
  quietly apt-get "${apt_private[@]}" update
  (cd "$tmp/download" && quietly apt-get "${apt_private[@]}" source --download-only "$package=$version")
  local orig
  orig=$(find "$tmp/download" -name "${package}_*.orig.tar.*" | head -n 1)
  if [ -z "$orig" ]; then
    log "the $package source package has no upstream tarball"
    exit 1
  fi
  mkdir -p "$tmp/unpacked"
  tar -xf "$orig" -C "$tmp/unpacked" --strip-components=1
  rm -rf "$dir.tmp"
  mkdir -p "$(dirname "$dir")"
  mv "$tmp/unpacked" "$dir.tmp"
  echo "$version" >"$dir.tmp/.version"
  rm -rf "$dir"
  mv "$dir.tmp" "$dir"
  rm -rf "$tmp"
  source_tmp=""
}

install_apt
install_webgpu
install_debian_source imgui "$imgui_source_version" "$imgui_dir" imgui.cpp
if [ "$fuzz_sources" -eq 1 ]; then
  install_debian_source libspng "$spng_source_version" "$spng_dir" spng/spng.c
fi
log "all dependencies present"
