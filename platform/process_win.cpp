#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows_headers.h"
// After the Windows headers.
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace mojing::platform {
namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsFile(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string Folder(const std::string& path) {
    const std::size_t last = path.find_last_of("/\\");
    return last == std::string::npos ? std::string() : path.substr(0, last);
}

std::string OwnFolder() {
    std::string buffer(MAX_PATH, '\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) return Folder(buffer.substr(0, length));
        buffer.resize(buffer.size() * 2);
    }
}

std::string WorkingFolder() {
    const DWORD length = ::GetCurrentDirectoryA(0, nullptr);
    if (length == 0) return {};
    std::string buffer(length, '\0');
    const DWORD written = ::GetCurrentDirectoryA(length, buffer.data());
    if (written == 0 || written >= length) return {};
    buffer.resize(written);
    return buffer;
}

// The native (ANSI page) path of the program, or empty.
std::string FindNative(const std::string& name) {
    if (name.empty()) return {};
    // A name with a folder in it is taken as it stands, relative to the working folder.
    if (name.find_first_of("/\\:") != std::string::npos) return IsFile(name) ? name : std::string();

    auto tryFolder = [&name](const std::string& folder) {
        if (folder.empty()) return std::string();
        std::string candidate = folder + (IsSeparator(folder.back()) ? "" : "\\") + name;
        return IsFile(candidate) ? candidate : std::string();
    };
    for (const std::string& folder : {OwnFolder(), WorkingFolder()}) {
        if (std::string found = tryFolder(folder); !found.empty()) return found;
    }
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "";
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(';', start);
        if (end == std::string::npos) end = folders.size();
        std::string folder = folders.substr(start, end - start);
        // PATH entries may be quoted.
        if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"') {
            folder = folder.substr(1, folder.size() - 2);
        }
        if (std::string found = tryFolder(folder); !found.empty()) return found;
        start = end + 1;
    }
    return {};
}

// One argument as the C runtime's command-line parser reads it back: quoted when it holds a
// blank, a tab or a quote (or is empty), backslashes doubled only before a quote.
void AppendQuoted(std::string& commandLine, const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        commandLine += argument;
        return;
    }
    commandLine += '"';
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') backslashes = backslashes * 2 + 1;
        commandLine.append(backslashes, '\\');
        backslashes = 0;
        commandLine += c;
    }
    commandLine.append(backslashes * 2, '\\');
    commandLine += '"';
}

// An inheritable copy of one of our standard handles, made while no other child is being
// started, so that no child inherits another's copies.
std::mutex startMutex;

OwnedHandle InheritableCopy(HANDLE handle) {
    HANDLE copy = nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, TRUE,
                           DUPLICATE_SAME_ACCESS)) {
        return nullptr;
    }
    return OwnedHandle(copy);
}

// The children of RunImageAndWatch that run now, so that an interrupt can end them all.
std::mutex childrenMutex;
std::vector<HANDLE> runningChildren;
std::atomic<int> interruptSignal{0};

void EndChildren() {
    const std::lock_guard lock(childrenMutex);
    for (HANDLE child : runningChildren) ::TerminateProcess(child, 1);
}

// Ctrl+C, Ctrl+Break and a closed console end a run as SIGINT does on Linux.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: {
            int none = 0;
            interruptSignal.compare_exchange_strong(none, SIGINT);
            EndChildren();
            // Past Ctrl+C and Ctrl+Break the system ends the process as soon as this returns:
            // waiting here lets the run tidy its folder and exit with its own code first (the
            // system allows a few seconds).
            if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) ::Sleep(INFINITE);
            return TRUE;
        }
        default:
            return FALSE;
    }
}

// Starts commandLine's program (found already) as RunProcessAndWait does; null on failure.
HANDLE Start(const std::string& program, std::string commandLine) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // The downloader's console window, where it gets one, stays minimised and out of the way.
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWMINNOACTIVE;
    DWORD creation = 0;
    PROCESS_INFORMATION started{};
    const std::lock_guard lock(startMutex);
    // The downloader talks on its standard output; that goes to our standard error when it is a
    // pipe or a file (a --batch run), else to a console of its own. It never shares our console:
    // Ctrl+C or Ctrl+Break there would reach it too, and wget answers them by going on in the
    // background while the process we wait for ends with 0, so that a part of a book would be
    // taken for the whole. The interrupt reaches us alone, and we end the downloader.
    const HANDLE ourError = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD consoleMode = 0;
    const bool errorIsConsole = ::GetConsoleMode(ourError, &consoleMode) != FALSE;
    OwnedHandle output = errorIsConsole ? OwnedHandle() : InheritableCopy(ourError);
    OwnedHandle input;
    if (output != nullptr) {
        input = InheritableCopy(::GetStdHandle(STD_INPUT_HANDLE));
        startup.dwFlags |= STARTF_USESTDHANDLES;
        startup.hStdInput = input.get();
        startup.hStdOutput = output.get();
        startup.hStdError = output.get();
        creation |= DETACHED_PROCESS;
    } else {
        creation |= CREATE_NEW_CONSOLE;
    }
    if (!::CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr,
                          output != nullptr ? TRUE : FALSE, creation, nullptr, nullptr, &startup,
                          &started)) {
        return nullptr;
    }
    ::CloseHandle(started.hThread);
    return started.hProcess;
}

std::string CommandLine(const std::vector<std::string>& arguments) {
    std::string commandLine;
    for (const std::string& argument : arguments) {
        const std::string native = AnsiToNative(argument);
        if (native.empty() != argument.empty()) return {};
        if (!commandLine.empty()) commandLine += ' ';
        AppendQuoted(commandLine, native);
    }
    return commandLine;
}
}  // namespace

std::string FindProgram(std::string_view name) {
    return NativeToAnsi(FindNative(AnsiToNative(name)));
}

bool RunProcessAndWait(const std::vector<std::string>& arguments, int* exitCode) {
    if (arguments.empty()) return false;
    // An argument the ANSI page cannot hold would reach the program garbled.
    const std::string commandLine = CommandLine(arguments);
    if (commandLine.empty()) return false;
    const std::string program = FindNative(AnsiToNative(arguments[0]));
    if (program.empty()) return false;
    const OwnedHandle process(Start(program, commandLine));
    if (process == nullptr) return false;
    ::WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    if (exitCode != nullptr) {
        *exitCode = ::GetExitCodeProcess(process.get(), &code) ? static_cast<int>(code) : -1;
    }
    return true;
}

ChildEnd RunImageAndWatch(std::span<const unsigned char> image,
                          const std::vector<std::string>& arguments,
                          std::chrono::milliseconds interval,
                          const std::function<bool()>& keepGoing) {
    ChildEnd end;
    if (arguments.empty() || interruptSignal != 0) return end;
    // The file in the working folder runs only when it holds exactly the image; else a private
    // copy of the image runs, made afresh in the temporary folder and removed afterwards.
    std::string program;
    std::string privateCopy;
    if (FileHoldsExactly(arguments[0], image)) {
        program = AnsiToNative(arguments[0]);
    } else {
        char temporary[MAX_PATH + 1] = {};
        const DWORD length = ::GetTempPathA(MAX_PATH, temporary);
        if (length == 0 || length > MAX_PATH) return end;
        privateCopy = CreateUniqueFile(NativeToAnsi(temporary), "mojing-wget-", ".exe");
        if (privateCopy.empty()) return end;
        if (!ReplaceWithNewFile(privateCopy, image, 0755)) {
            DeleteFile(privateCopy);
            return end;
        }
        program = AnsiToNative(privateCopy);
    }
    const std::string commandLine = CommandLine(arguments);
    HANDLE child = commandLine.empty() ? nullptr : Start(program, commandLine);
    if (child == nullptr) {
        if (!privateCopy.empty()) DeleteFile(privateCopy);
        return end;
    }
    end.started = true;
    {
        const std::lock_guard lock(childrenMutex);
        runningChildren.push_back(child);
    }
    const DWORD step = static_cast<DWORD>(std::clamp<long long>(interval.count(), 1, 60000));
    while (::WaitForSingleObject(child, step) == WAIT_TIMEOUT) {
        if (interruptSignal != 0 || !keepGoing()) {
            ::TerminateProcess(child, 1);
            end.endedByUs = true;
            ::WaitForSingleObject(child, INFINITE);
            break;
        }
    }
    {
        const std::lock_guard lock(childrenMutex);
        runningChildren.erase(std::find(runningChildren.begin(), runningChildren.end(), child));
    }
    if (interruptSignal != 0) end.endedByUs = true;
    DWORD code = 0;
    end.exitCode = ::GetExitCodeProcess(child, &code) ? static_cast<int>(code) : -1;
    ::CloseHandle(child);
    if (!privateCopy.empty()) DeleteFile(privateCopy);
    return end;
}

void WatchInterrupts() {
    static const bool watching = ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != FALSE;
    (void)watching;
}

void EndRunningChildren() { EndChildren(); }

int InterruptSignal() { return interruptSignal; }

}  // namespace mojing::platform
