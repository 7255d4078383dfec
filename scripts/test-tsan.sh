#!/bin/sh
# Builds the ThreadSanitizer build and runs every test whose name contains "Thread"
# (suite or test name) under it. Extra arguments go to the build (e.g. -j2).
set -e
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Tsan
cmake --build build-tsan "$@"
cd build-tsan
# As in the main run: the software renderer draws on the calling thread.
export LP_NUM_THREADS=0
# Sanitizer reports are failures; a report's stack shows the second thread too.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  xvfb-run -a -s "-screen 0 1280x800x24 -noreset" ctest -R Thread --output-on-failure -j2 --timeout 300
