#!/bin/sh
# Installs every Debian 12 package the program, its tests and its benchmarks need.
# Works as root, or through sudo for another user.
set -e
if [ "$(id -u)" -eq 0 ]; then SUDO=; else SUDO=sudo; fi
PACKAGES="cmake ninja-build g++ pkg-config lld
 libgtest-dev libgmock-dev clang libclang-rt-14-dev libsundials-dev libcminpack-dev libsuitesparse-dev
 libpcre2-dev liblapack-dev libopenblas-dev
 libglfw3-dev libx11-dev libfreetype-dev fonts-dejavu-core libfreeimage-dev
 libgl-dev libglu1-mesa-dev libgl1-mesa-dri xvfb xauth
 python3 python3-matplotlib python3-scipy python3-pandas ghostscript zenity xdotool"
missing=
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  # sudo drops the caller's environment, so the setting goes on apt-get's own line.
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
fi
