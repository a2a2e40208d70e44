// Identifies the library file for `strings` and crash reports.
extern "C" const char lumLibraryVersion[] __attribute__((used, visibility("hidden"))) = "liblum " LUM_VERSION;
