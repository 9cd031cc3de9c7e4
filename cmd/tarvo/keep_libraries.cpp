// The sanitizer build only: the outside libraries the program opens while it
// runs (the GL and EGL drivers SDL loads for the window, D-Bus, ...) stay
// loaded until the process ends. The leak checker runs at exit: a library
// unloaded before then leaves the blocks its own data still held looking
// leaked, allocated from a module that no longer has a name, so that no
// suppression could tell them from a leak of ours. Loaded, their data is
// still scanned and their frames are named.
extern "C" int dlclose(void*) { return 0; }
