/* Preloaded into mirano-shot by the shot tests: the system as it is without
   libpng. A request to load libpng asks the loader for a library that is
   nowhere, so the program gets the loader's own failure and reason. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>

void* dlopen(const char* name, int flags) {
    void* (*real)(const char*, int) = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
    if (name != NULL && strstr(name, "libpng") != NULL) name = "libpng16-hidden-by-the-test.so.16";
    return real(name, flags);
}
