// fontconfig 2.14 loses a few bytes of its parsed configuration on first use;
// that loss is not ours, so the leak checker of sanitizer builds skips it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
