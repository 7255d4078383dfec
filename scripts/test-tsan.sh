#!/bin/sh
# Builds the ThreadSanitizer build and runs every test whose name contains "Thread"
# (suite or test name) under it. Extra arguments go to the build (e.g. -j2).
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Tsan
# Only the test programs that hold a thread test are built: the rest would never run here.
# A test program's target is its folder and file stem (tests/kin/test_x.cpp: kin_test_x).
targets=$(grep -lE '^\s*(TEST|TEST_F|TEST_P)\(\s*\w*Thread|^\s*(TEST|TEST_F|TEST_P)\(\s*\w+\s*,\s*\w*Thread' \
  tests/*/test_*.cpp | sed -E 's#^tests/([^/]+)/(test_[^/]+)\.cpp$#\1_\2#')
cmake --build build-tsan "$@" --target $targets
cd build-tsan
# As in the main run: the software renderer draws on the calling thread.
export LP_NUM_THREADS=0
# Sanitizer reports are failures; a report's stack shows the second thread too. A test
# program not built above shows as "<target>_NOT_BUILT", which no "Thread" matches.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  xvfb-run -a -s "-screen 0 1280x800x24 -noreset" ctest -R Thread --output-on-failure -j"$(nproc)" --timeout 900
