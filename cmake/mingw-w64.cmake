# Cross-builds the Windows program with Debian's mingw-w64. The -posix compilers carry
# std::thread; everything is linked statically so that the .exe needs no DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MOJING_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MOJING_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MOJING_MINGW_PREFIX}-g++-posix)
set(CMAKE_ASM_COMPILER ${MOJING_MINGW_PREFIX}-gcc-posix)
set(CMAKE_RC_COMPILER ${MOJING_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MOJING_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests run under Wine. The binary is not on PATH in Debian's packages.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/wine/run.sh)
endif()
