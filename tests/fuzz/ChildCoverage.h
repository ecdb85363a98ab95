// The coverage of the reading children, for libFuzzer: each read runs the instrumented
// reader in a child process, whose counters libFuzzer never sees. ChildCoverage.cpp is
// linked with -Wl,--wrap=setrlimit,--wrap=_exit: a child's first call (its core-file
// limit) clears the counters it inherited from the server, its last (_exit) leaves them
// in pages shared with this process, which adds them to its own once the read is done.
// A fault AddressSanitizer finds in a child ends it at once, as the sanitizer would, and a
// child gets a quarter of a second of processor time.
#pragma once

// Call before the server is started, so that it and its children share the pages.
void shareChildCoverage();
// Adds what the last child left to this process's counters, and clears it for the next.
void takeChildCoverage();
