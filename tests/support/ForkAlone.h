// Forking a test process whose other threads sleep.
#pragma once

#include <sys/types.h>

// fork(), once every other thread of the process sleeps (or after ten seconds, with a word on
// stderr). A thread still ending when the fork comes (a worker that freed itself, a sync behind a
// run) may hold a lock of the sanitizers' allocator or thread list, and the child would wait for
// it for ever at its first thread or allocation.
pid_t ForkAlone();
