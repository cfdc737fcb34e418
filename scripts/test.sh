#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang, with the libFuzzer targets), and runs every test and fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build-check -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCW_SANITIZE=ON -DCW_FUZZ=ON -DCW_BENCH=OFF >/dev/null
cmake --build build-check
# intercept_tls_get_addr=0: the runtime's interception of __tls_get_addr guesses the size of a
# dynamic TLS block from the allocator and, depending on where malloc placed the block, reads a
# range that does not exist; the leak check then dies after every test passed ("Tracer caught
# signal 11").
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0"
ctest --test-dir build-check --output-on-failure -j "$(nproc)"
