#!/usr/bin/env bash
# Installs everything the build needs on a Debian 12 (bookworm) machine, as root. Debian packages
# named as arguments are installed too (the fuzz build adds clang and its fuzzer runtime).
# Idempotent: with everything present it only runs one dpkg-query and a few pkg-config checks.
# Libraries that bookworm lacks (SDL3, SheenBidi, a current libunibreak) are built from
# Debian's own source tarballs, fetched from the archive this machine's apt already uses.
#
#   tools/setup-deps.sh [Debian package...]
#
# Environment: VELLORAN_DEPS_WORK (default /var/cache/velloran-deps) holds the tarballs and builds.
set -euo pipefail

PREFIX=/usr/local
STAMP_DIR=$PREFIX/share/velloran-deps
WORK=${VELLORAN_DEPS_WORK:-/var/cache/velloran-deps}
JOBS=$(nproc)

PACKAGES=(
  build-essential cmake ninja-build pkgconf ccache lld xz-utils autoconf automake libtool
  libboost1.81-dev libglew-dev libutfcpp-dev libzstd-dev liblzma-dev libsodium-dev libwebp-dev
  libopusfile-dev libopus-dev libogg-dev libfreetype-dev libharfbuzz-dev libpng-dev zlib1g-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libx11-dev libxext-dev libxcursor-dev libxi-dev libxfixes-dev libxrandr-dev libxss-dev libxtst-dev
  libwayland-dev libxkbcommon-dev libegl-dev libgl-dev libgles-dev libdecor-0-dev wayland-protocols
  libasound2-dev libpulse-dev libpipewire-0.3-dev libudev-dev libdbus-1-dev libibus-1.0-dev
  libdrm-dev libgbm-dev libusb-1.0-0-dev libfribidi-dev libthai-dev
  xvfb xauth libgl1-mesa-dri mesa-utils fonts-dejavu-core gettext
  lua5.4 libpixman-1-dev zstd
  "$@"
)

log() { printf '[setup-deps] %s\n' "$*" >&2; }

missing_packages() {
  local installed
  installed=$(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${PACKAGES[@]}" 2>/dev/null | awk '$2 ~ /^ii/ {print $1}' || true)
  for p in "${PACKAGES[@]}"; do
    grep -qx "$p" <<<"$installed" || echo "$p"
  done
}

install_packages() {
  local missing
  missing=$(missing_packages)
  [ -z "$missing" ] && return 0
  log "installing: $(echo $missing)"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # libboost-dev (1.74) conflicts with 1.81's headers; make room when something pulled it in.
  if dpkg-query -W -f='${db:Status-Abbrev}' libboost1.74-dev 2>/dev/null | grep -q '^ii'; then
    apt-get remove -y -qq libboost1.74-dev libboost-dev >/dev/null || true
  fi
  apt-get install -y -qq --no-install-recommends $missing >/dev/null
}

# The archive URI from the system's bookworm "deb" stanza; never hard-coded.
archive_uri() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk '
      BEGIN { RS=""; FS="\n" }
      /Types:[^\n]*deb/ && /Suites:[^\n]*bookworm([ \n]|$)/ {
        for (i = 1; i <= NF; i++) if ($i ~ /^URIs:/) { sub(/^URIs:[ \t]*/, "", $i); split($i, u, /[ \t]+/); print u[1]; exit }
      }' "$f"
  done | head -n 1
  if [ -f /etc/apt/sources.list ]; then
    awk '$1 == "deb" && $3 ~ /^bookworm$/ { print $2; exit }' /etc/apt/sources.list
  fi
}

# Fetches a pinned source tarball into $WORK and sets FETCHED to its path. When the archive no
# longer serves the pinned file, falls back to the newest version of the source package that a
# private apt state with deb-src of sid and trixie knows (never touching /etc/apt), provided it is
# at least the pinned version.
fetch() { # path-under-archive file sha256 source-package minimum-version
  local uri dest=$WORK/$2
  FETCHED=$dest
  [ -f "$dest" ] && echo "$3  $dest" | sha256sum -c --quiet - 2>/dev/null && return 0
  uri=$(archive_uri | head -n 1)
  [ -n "$uri" ] || { log "no bookworm deb source found in apt's configuration"; exit 1; }
  mkdir -p "$WORK"
  # apt's downloader drops to the _apt user when it can write the target folder.
  chown _apt "$WORK" 2>/dev/null || true
  log "fetching $2"
  if [ -z "${VELLORAN_DEPS_FORCE_FALLBACK:-}" ] &&
     /usr/lib/apt/apt-helper download-file "${uri%/}/$1" "$dest" "SHA256:$3" >/dev/null 2>&1; then
    return 0
  fi
  log "pinned $2 not available; looking up the newest $4 source"
  fetch_newest_source "$uri" "$4" "$5"
}

fetch_newest_source() { # archive-uri source-package minimum-version
  local uri=$1 pkg=$2 min=$3 state=$WORK/apt-src version
  mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/src/$pkg"
  chown -R _apt "$state" 2>/dev/null || true
  printf 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s %s main\n' \
    "$uri" sid "$uri" trixie >"$state/sources.list"
  local opts=(-o "Dir::Etc::SourceList=$state/sources.list" -o "Dir::Etc::SourceParts=$state/none"
              -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache")
  apt-get "${opts[@]}" update -qq >/dev/null
  # The archive may serve only part of its pool: try the known versions, newest first.
  for version in $(apt-cache "${opts[@]}" showsrc "$pkg" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -rV | uniq); do
    dpkg --compare-versions "$version" ge "$min" || continue
    # Only the upstream tarball is needed; apt checks each file's hash as it arrives, so a tarball
    # that is present is sound even when the packaging files of that version are not served.
    (cd "$state/src/$pkg" && apt-get "${opts[@]}" source --download-only -qq "$pkg=$version" >/dev/null 2>&1) || true
    FETCHED=$(ls "$state/src/$pkg/${pkg}_${version%-*}".orig.tar.* 2>/dev/null | head -n 1) || true
    [ -n "$FETCHED" ] && return 0
  done
  log "no source of $pkg at version $min or newer could be fetched"
  exit 1
}

stamp_ok() { # name options-string
  [ -f "$STAMP_DIR/$1" ] && [ "$(cat "$STAMP_DIR/$1")" = "$2" ]
}
write_stamp() { mkdir -p "$STAMP_DIR"; printf '%s' "$2" >"$STAMP_DIR/$1"; }

SDL_VERSION=3.4.16
SDL_OPTS="shared x11 wayland alsa pulse pipewire offscreen dummy -jack -sndio"
build_sdl3() {
  if pkg-config --atleast-version=$SDL_VERSION sdl3 2>/dev/null && stamp_ok sdl3 "$SDL_OPTS"; then return 0; fi
  fetch pool/main/libs/libsdl3/libsdl3_${SDL_VERSION}%2bds.orig.tar.xz libsdl3_${SDL_VERSION}.orig.tar.xz \
    c0499ff0fb7b8d5849b943b80a334c7fa4aaa3f3e58d579fe935f8dcae552865 libsdl3 "${SDL_VERSION}+ds"
  rm -rf "$WORK/sdl3-src" "$WORK/sdl3-build"; mkdir -p "$WORK/sdl3-src"
  tar -xf "$FETCHED" -C "$WORK/sdl3-src" --strip-components=1
  log "building SDL3 $SDL_VERSION"
  cmake -S "$WORK/sdl3-src" -B "$WORK/sdl3-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX=$PREFIX -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF \
    -DSDL_INSTALL_DOCS=OFF -DSDL_X11=ON -DSDL_WAYLAND=ON -DSDL_ALSA=ON -DSDL_PULSEAUDIO=ON \
    -DSDL_PIPEWIRE=ON -DSDL_JACK=OFF -DSDL_SNDIO=OFF -DSDL_OFFSCREEN=ON -DSDL_DUMMYVIDEO=ON \
    -DSDL_DUMMYAUDIO=ON >"$WORK/sdl3-configure.log"
  cmake --build "$WORK/sdl3-build" -j"$JOBS" >"$WORK/sdl3-build.log"
  cmake --install "$WORK/sdl3-build" >/dev/null
  ldconfig
  write_stamp sdl3 "$SDL_OPTS"
}

SB_VERSION=3.0.0
SB_OPTS="shared notests"
build_sheenbidi() {
  if [ -f $PREFIX/include/SheenBidi/SheenBidi.h ] && stamp_ok sheenbidi "$SB_OPTS"; then return 0; fi
  fetch pool/main/s/sheenbidi/sheenbidi_${SB_VERSION}.orig.tar.xz sheenbidi_${SB_VERSION}.orig.tar.xz \
    c009ee6153991998f4fa42af7ca3b1494cb716522d85cf8ebd7b869f6a459301 sheenbidi "$SB_VERSION"
  rm -rf "$WORK/sb-src" "$WORK/sb-build"; mkdir -p "$WORK/sb-src"
  tar -xf "$FETCHED" -C "$WORK/sb-src" --strip-components=1
  log "building SheenBidi $SB_VERSION"
  cmake -S "$WORK/sb-src" -B "$WORK/sb-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX=$PREFIX -DBUILD_SHARED_LIBS=ON -DSB_CONFIG_UNITY=OFF \
    -DBUILD_TESTING=OFF >"$WORK/sb-configure.log" 2>&1
  cmake --build "$WORK/sb-build" -j"$JOBS" >"$WORK/sb-build.log"
  cmake --install "$WORK/sb-build" >/dev/null
  ldconfig
  write_stamp sheenbidi "$SB_OPTS"
}

UB_VERSION=6.1
UB_OPTS="shared"
build_unibreak() {
  if pkg-config --atleast-version=$UB_VERSION libunibreak 2>/dev/null && stamp_ok unibreak "$UB_OPTS"; then return 0; fi
  fetch pool/main/libu/libunibreak/libunibreak_${UB_VERSION}.orig.tar.gz libunibreak_${UB_VERSION}.orig.tar.gz \
    890674996168ef5ba143d80d49ab8b61594a4eb70198dcac76caf6e1bd264a41 libunibreak "$UB_VERSION"
  rm -rf "$WORK/ub-src"; mkdir -p "$WORK/ub-src"
  tar -xf "$FETCHED" -C "$WORK/ub-src" --strip-components=1
  log "building libunibreak $UB_VERSION"
  (cd "$WORK/ub-src" && autoreconf -fi >/dev/null 2>&1 && ./configure --prefix=$PREFIX --disable-static >/dev/null \
    && make -j"$JOBS" >/dev/null && make install >/dev/null)
  ldconfig
  write_stamp unibreak "$UB_OPTS"
}

install_packages
build_sdl3
build_sheenbidi
build_unibreak
