#!/bin/sh
# Builds the sanitizer test build and runs every test under a virtual display, then
# the thread tests under ThreadSanitizer (scripts/test-tsan.sh), then every fuzz target
# for a few seconds on its seeds (about a minute in all). The display must not reset
# when its last client leaves: while it resets it refuses the next test's window.
set -e
# Mesa's software renderer draws on the calling thread: its worker threads would make
# the leak checker's stop-the-world at exit fail now and then on a loaded machine.
export LP_NUM_THREADS=0
# Every program start looks for a python3 with matplotlib along PATH; the system's one,
# installed above, is asked first, so that an interpreter manager's shims earlier in PATH
# are not run again at every screen test's start.
export PATH="/usr/bin:$PATH"
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Asan
cmake --build build-test
cd build-test
# intercept_tls_get_addr=0: the runtime misreads the size of glibc's dynamic TLS blocks
# when the renderer's dlopen'd library gets one that starts 16 bytes into a page, and
# the leak scan at exit then reads unmapped memory ("Tracer caught signal 11"). It is the
# runtime's fault, not a leak of ours; leaks are still found and reported with it off.
# As many tests at once as the cores this process may use (nproc follows taskset): more
# only makes each of them slower.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  xvfb-run -a -s "-screen 0 1280x800x24 -noreset" ctest --output-on-failure -j"$(nproc)" --timeout 900
cd ..
sh scripts/test-tsan.sh
sh scripts/fuzz.sh ci
