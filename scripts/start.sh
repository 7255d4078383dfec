#!/bin/sh
# Starts the program from a build folder (default "build"); further arguments go
# to the program. It finds its "core" folder next to its own folder.
build=${1:-build}; [ $# -gt 0 ] && shift
if [ ! -x "$build/mirncore/kinetics" ]; then
  echo "No program at $build/mirncore/kinetics: build first (see README.md)." >&2
  exit 1
fi
exec "$build/mirncore/kinetics" "$@"
