/*
 * Tests the process list and termination in platform/process_list.h on Windows. All drains a
 * ProcessSnapshot through Next into a vector. WaitingChild starts child_program.exe --wait from
 * the test's folder and kills it when it is destroyed, so each test has a running process whose ID
 * it knows. The listing must come in strictly ascending ID order and give bare executable names;
 * termination by ID must succeed once and then refuse.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process_list.h"

namespace mojing::platform {
namespace {

std::vector<ProcessEntry> All() {
    std::vector<ProcessEntry> entries;
    auto snapshot = ProcessSnapshot::Take();
    // Take can fail and return null; the list is then empty.
    if (snapshot == nullptr) return entries;
    ProcessEntry entry;
    while (snapshot->Next(entry)) entries.push_back(entry);
    return entries;
}

// The pointer points into entries and is valid only while that vector lives.
const ProcessEntry* Find(const std::vector<ProcessEntry>& entries, std::uint32_t processId) {
    for (const ProcessEntry& entry : entries) {
        if (entry.processId == processId) return &entry;
    }
    return nullptr;
}

// A child that waits until it is ended.
class WaitingChild {
  public:
    WaitingChild() {
        wchar_t own[MAX_PATH];
        GetModuleFileNameW(nullptr, own, MAX_PATH);
        const std::wstring program =
            (std::filesystem::path(own).parent_path() / "child_program.exe").wstring();
        // Because the program path is passed separately, the command line begins with the program
        // name only as argv[0]; CreateProcessW needs this buffer to be writable.
        std::wstring commandLine = L"child_program.exe --wait";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        started_ = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                                  nullptr, nullptr, &startup, &info_) != FALSE;
    }
    ~WaitingChild() {
        if (!started_) return;
        ::TerminateProcess(info_.hProcess, 0);
        CloseHandle(info_.hThread);
        CloseHandle(info_.hProcess);
    }
    bool Started() const { return started_; }
    std::uint32_t Id() const { return info_.dwProcessId; }
    HANDLE Handle() const { return info_.hProcess; }

  private:
    PROCESS_INFORMATION info_{};
    bool started_ = false;
};

TEST(ProcessListWin, ListsOurselvesAndAChildByExecutableNameInAscendingOrder) {
    WaitingChild child;
    ASSERT_TRUE(child.Started());
    const auto entries = All();
    ASSERT_FALSE(entries.empty());
    // Strictly increasing, which also rules out listing the same ID twice.
    for (std::size_t i = 1; i < entries.size(); ++i) {
        EXPECT_LT(entries[i - 1].processId, entries[i].processId);
    }
    const ProcessEntry* self = Find(entries, CurrentProcessId());
    ASSERT_NE(self, nullptr);
    // Only the file name is expected, not the full path.
    EXPECT_EQ(self->exeFile, "platform_tests.exe");
    const ProcessEntry* found = Find(entries, child.Id());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->exeFile, "child_program.exe");
}

TEST(ProcessListWin, EndsARunningProcessOnceAndRefusesNothingAndTheEnded) {
    WaitingChild child;
    ASSERT_TRUE(child.Started());
    EXPECT_TRUE(TerminateProcess(child.Id()));
    ASSERT_EQ(WaitForSingleObject(child.Handle(), 30000), WAIT_OBJECT_0);
    // The handle we hold keeps the ended process's ID from being reused.
    EXPECT_FALSE(TerminateProcess(child.Id()));
    // ID 0 is refused.
    EXPECT_FALSE(TerminateProcess(0));
    EXPECT_EQ(Find(All(), child.Id()), nullptr);
}

}  // namespace
}  // namespace mojing::platform
