#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "app/host_system.h"

namespace mojing {
namespace {

std::string Utf8(const wchar_t* text, int units) {
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, units, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, text, units, utf8.data(), bytes, nullptr, nullptr);
    }
    return utf8;
}

std::wstring Wide(const std::string& utf8) {
    const int size = static_cast<int>(utf8.size());
    const int units = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units > 0 ? units : 0), L'\0');
    if (units > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), units);
    return wide;
}

// A handle the program was given (a pipe, a file, a console), not a missing one.
bool Inherited(DWORD which) {
    const HANDLE handle = ::GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

bool IsConsole(DWORD which) {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(which), &mode) != FALSE;
}

// The stream, its descriptor and the system's standard handle all, so that the checks for a
// console below, and the children that inherit our handles, see the console too. A stream that
// started without a handle has no descriptor, and reopening it by name ("CONOUT$") fails: the
// console's handle is put in its place instead. Binary, so that the UTF-8 reaches the console as
// written, which reads it in the page set below.
void UseConsoleFor(FILE* stream, DWORD which) {
    const int descriptor = which == STD_OUTPUT_HANDLE ? 1 : 2;
    const HANDLE console =
        ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) return;
    const int opened = ::_open_osfhandle(reinterpret_cast<intptr_t>(console), _O_BINARY);
    if (opened == -1) {
        ::CloseHandle(console);
        return;
    }
    const bool moved = ::_dup2(opened, descriptor) == 0;
    ::_close(opened);
    if (!moved) return;
    if (::_fileno(stream) < 0) stream->_file = descriptor;
    ::SetStdHandle(which, reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor)));
}

UINT consolePageBefore = 0;

// The console the program borrowed keeps the code page its owner had.
void RestoreConsolePage() {
    if (consolePageBefore != 0) ::SetConsoleOutputCP(consolePageBefore);
}

bool IsLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

}  // namespace

const char* const kDemoFolderShown = "%LOCALAPPDATA%\\mojing-shuxia\\demo";
const char* const kConfigFolderShown = "%APPDATA%\\mojing-shuxia";
const char* const kPathSeparator = "\\";

std::vector<std::string> ArgumentsAsTyped(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(Utf8(wide[i], -1).c_str());
    ::LocalFree(wide);
    return arguments;
}

void PrepareStandardHandles(bool mayOpenConsole) {
    const bool out = Inherited(STD_OUTPUT_HANDLE);
    const bool err = Inherited(STD_ERROR_HANDLE);
    if (!out || !err) {
        // A console of its own only when nothing at all was given: a run started from the
        // desktop still shows its progress. A console we have already (one given at creation)
        // serves as well as the parent's.
        const bool attached = ::AttachConsole(ATTACH_PARENT_PROCESS) != FALSE ||
                              ::GetLastError() == ERROR_ACCESS_DENIED;
        if (attached || (mayOpenConsole && !out && !err && ::AllocConsole())) {
            if (!out) UseConsoleFor(stdout, STD_OUTPUT_HANDLE);
            if (!err) UseConsoleFor(stderr, STD_ERROR_HANDLE);
        }
    }
    // The program writes UTF-8.
    if (IsConsole(STD_OUTPUT_HANDLE) || IsConsole(STD_ERROR_HANDLE)) {
        consolePageBefore = ::GetConsoleOutputCP();
        if (consolePageBefore != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) {
            std::atexit(&RestoreConsolePage);
        } else {
            consolePageBefore = 0;
        }
    }
    // A console reads each write on its own: a character split over two writes (as an unbuffered
    // stream writes) would show as two broken ones. Every message is flushed whole.
    if (IsConsole(STD_OUTPUT_HANDLE)) (void)std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    if (IsConsole(STD_ERROR_HANDLE)) (void)std::setvbuf(stderr, nullptr, _IOFBF, BUFSIZ);
}

bool StandardErrorIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }

bool IsAbsolutePath(std::string_view path) {
    if (path.starts_with('/') || path.starts_with('\\')) return true;
    const bool letter = path.size() >= 3 &&
                        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return letter && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

std::size_t FinalSeparator(std::string_view path) {
    // A GBK character's second byte may be '\\' (0x5C): only single bytes separate.
    std::size_t found = std::string_view::npos;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto byte = static_cast<unsigned char>(path[i]);
        if (byte == '\\' || byte == '/') {
            found = i;
        } else if (IsLeadByte(byte)) {
            ++i;
        }
    }
    return found;
}

PathKind KindOfPath(std::string_view path) {
    const DWORD attributes = ::GetFileAttributesA(std::string(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        return PathKind::Other;
    }
    return PathKind::Regular;
}

TypedPathKind KindOfTypedPath(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return TypedPathKind::Missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? TypedPathKind::Directory
                                                        : TypedPathKind::Other;
}

std::string CurrentFolderAsTyped() {
    const DWORD units = ::GetCurrentDirectoryW(0, nullptr);
    if (units == 0) return {};
    std::wstring folder(units, L'\0');
    const DWORD written = ::GetCurrentDirectoryW(units, folder.data());
    if (written == 0 || written >= units) return {};
    return Utf8(folder.data(), static_cast<int>(written));
}

void TellTheUser(const std::string& text) {
    if (Inherited(STD_ERROR_HANDLE)) {
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
        return;
    }
    ::MessageBoxW(nullptr, Wide(text).c_str(), L"墨鲸书匣", MB_OK | MB_ICONERROR);
}

}  // namespace mojing
