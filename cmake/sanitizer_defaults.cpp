// The sanitizer builds only: AddressSanitizer's defaults for every binary
// (the program and the tests), under any options given in ASAN_OPTIONS.
// The window's software renderer allocates and frees blocks of megabytes in
// its frames; by default the sanitizer hands the shadow of each large block
// back to the system (madvise) and returns freed memory every five seconds,
// and each of those flushes the page tables of every core the process runs
// on. Keeping that memory instead spares a window test much of its system
// time; the sanitizer finds the same faults.
extern "C" const char* __asan_default_options() {
  return "allocator_release_to_os_interval_ms=-1:clear_shadow_mmap_threshold=1073741824";
}
