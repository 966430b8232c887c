#pragma once

// setenv and unsetenv, which the tests use to point the program at their servers, for the
// Windows C runtime. Force-included into the Windows build of the tests only.
#include <stdlib.h>

inline int setenv(const char* name, const char* value, int overwrite) {
    if (overwrite == 0 && getenv(name) != nullptr) return 0;
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

inline int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }
