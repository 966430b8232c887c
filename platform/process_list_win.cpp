#include <algorithm>
#include <memory>
#include <vector>

#include "platform/windows_headers.h"
// After windows.h, which it needs.
#include <tlhelp32.h>

#include "platform/code_page.h"
#include "platform/process_list.h"

namespace mojing::platform {
namespace {

constexpr std::size_t kMaxNameBytes = 256;

struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// The whole Toolhelp snapshot, read at once and handed out in ascending process ID.
class ToolhelpSnapshot final : public ProcessSnapshot {
  public:
    explicit ToolhelpSnapshot(std::vector<ProcessEntry> entries) : entries_(std::move(entries)) {}

    bool Next(ProcessEntry& entry) override {
        if (next_ >= entries_.size()) return false;
        entry = entries_[next_++];
        return true;
    }

  private:
    std::vector<ProcessEntry> entries_;
    std::size_t next_ = 0;
};

}  // namespace

std::unique_ptr<ProcessSnapshot> ProcessSnapshot::Take() {
    const OwnedHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.get() == INVALID_HANDLE_VALUE || snapshot == nullptr) return nullptr;
    std::vector<ProcessEntry> entries;
    PROCESSENTRY32 found{};
    found.dwSize = sizeof found;
    for (BOOL more = ::Process32First(snapshot.get(), &found); more;
         more = ::Process32Next(snapshot.get(), &found)) {
        // The system's idle process (ID 0) is no program.
        if (found.th32ProcessID == 0) continue;
        ProcessEntry entry;
        entry.processId = found.th32ProcessID;
        entry.exeFile = NativeToAnsi(found.szExeFile);
        if (entry.exeFile.size() > kMaxNameBytes) entry.exeFile.resize(kMaxNameBytes);
        entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(), [](const ProcessEntry& a, const ProcessEntry& b) {
        return a.processId < b.processId;
    });
    return std::make_unique<ToolhelpSnapshot>(std::move(entries));
}

std::uint32_t CurrentProcessId() { return ::GetCurrentProcessId(); }

bool TerminateProcess(std::uint32_t processId) {
    if (processId == 0) return false;
    const OwnedHandle process(
        ::OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (process == nullptr) return false;
    // A process that has ended, though its handle is still held somewhere, ends nothing.
    DWORD code = 0;
    if (!::GetExitCodeProcess(process.get(), &code) || code != STILL_ACTIVE) return false;
    return ::TerminateProcess(process.get(), 1) != FALSE;
}

void ExitProcess(int code) {
    // At once: no destructors, no exit handlers, no DLL detaching.
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
    ::ExitProcess(static_cast<UINT>(code));
}

}  // namespace mojing::platform
