// A small Windows program that the process tests start: it writes the arguments it was given,
// one a line, to the file named first, exits with a code, or waits to be ended (holding a
// folder's lock, when asked, and saying so by making a file).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file_system.h"

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--exit") == 0) return std::atoi(argv[2]);
    if (argc >= 2 && std::strcmp(argv[1], "--wait") == 0) {
        Sleep(INFINITE);
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "--hold-lock") == 0) {
        const mojing::platform::FolderLock lock(argv[2]);
        std::FILE* held = std::fopen(argv[3], "wb");
        if (held == nullptr) return 3;
        std::fclose(held);
        Sleep(INFINITE);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--say") == 0) {
        for (int i = 2; i < argc; ++i) std::printf("%s\n", argv[i]);
        return 0;
    }
    if (argc < 2) return 2;
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) return 3;
    for (int i = 2; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
    return std::fclose(out) == 0 ? 0 : 4;
}
