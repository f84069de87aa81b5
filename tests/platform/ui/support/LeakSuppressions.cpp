// Allocations that libraries keep for the life of the process and LeakSanitizer
// reports at exit (fontconfig's caches, read when Qt first lays out text).
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
