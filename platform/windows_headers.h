#pragma once

// The Windows headers as the platform's _win.cpp files include them: the ANSI calls, no min/max
// macros, and none of the macros that would rename the platform's own functions of the same
// names (DeleteFile, GetCurrentDirectory, SetCurrentDirectory).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef DeleteFile
#undef GetCurrentDirectory
#undef SetCurrentDirectory
