#!/bin/sh
# Starts the program from a build folder, or says why it cannot yet.
build=${1:-build}; [ $# -gt 0 ] && shift
if [ -x "$build/mirncore/kinetics" ]; then
  exec "$build/mirncore/kinetics" "$@"
fi
echo "Everything built. The program itself is not there yet: the application frame has not been written."
