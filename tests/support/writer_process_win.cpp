#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/writer_process.h"

namespace mojing::test {
namespace {

// Whether some other party has the file open for writing: then an open that denies writers is
// refused.
bool WriterHolds(const std::filesystem::path& file) {
    const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace

// The child is the command interpreter reading a line with an empty prompt that goes to the file:
// it holds the file open for writing, writing nothing, until its input, a pipe of ours, is
// closed. Handles are 32-bit values
// in any Windows process, so the pipe's end fits the int kept for it.
WriterProcess::WriterProcess(const std::filesystem::path& file) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &inheritable, 0)) return;
    SetHandleInformation(write, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = read;
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring commandLine = L"cmd.exe /d /c \"set /p line=>>\"" + file.wstring() + L"\"\"";
    PROCESS_INFORMATION started{};
    const bool ok = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   nullptr, &startup, &started) != FALSE;
    CloseHandle(read);
    if (!ok) {
        CloseHandle(write);
        return;
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    pid_ = static_cast<pid_t>(started.dwProcessId);
    release_ = HandleToLong(write);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(opened_ = WriterHolds(file)) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

WriterProcess::~WriterProcess() {
    if (release_ != -1) CloseHandle(LongToHandle(release_));
    if (pid_ <= 0) return;
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid_));
    if (process != nullptr) {
        WaitForSingleObject(process, 30000);
        CloseHandle(process);
    }
}

// Share modes need nothing of the file system.
bool LeasesWorkFor(const std::filesystem::path& file) { return std::filesystem::exists(file); }

}  // namespace mojing::test
