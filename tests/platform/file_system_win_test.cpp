/*
 * Exercises the Windows file-system layer through paths given in GBK, the narrow encoding the
 * program hands to the platform. Each test builds files under a fresh TempDir with wide
 * std::filesystem paths, converts them with Ansi, calls the layer, and then checks the result with
 * Win32 calls or the ReadBytes and WriteBytes helpers. The tests cover the hidden mark and the
 * refusal to replace a hidden file, share-mode reads, wildcard listing, append and truncate,
 * symbolic links, file-name rules, folder creation and the current directory, a folder lock held
 * by another process, and the executable's own path. Some checks branch on RunningUnderWine
 * because Wine and Windows answer differently.
 */
#include <gtest/gtest.h>
#include "platform/windows_headers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wine.h"

namespace mojing::platform {
namespace {

namespace fs = std::filesystem;
using test::Gbk;
using test::ReadBytes;
using test::RunningUnderWine;
using test::TempDir;
using test::WriteBytes;

// The GBK form of a path, as the program hands paths to the platform.
std::string Ansi(const fs::path& path) {
    // In C++20 u8string yields char8_t, so the cast only reinterprets those UTF-8 bytes as char
    // for Gbk to convert.
    return Gbk(reinterpret_cast<const char*>(path.u8string().c_str()));
}

std::span<const unsigned char> Bytes(std::string_view text) {
    // The span views the string's own bytes without copying them, so it is valid only while the
    // text lives; the literals passed below live for the whole program.
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// For a path that does not exist this returns INVALID_FILE_ATTRIBUTES, which has every bit set, so
// the hidden-bit checks here only mean something on files that exist.
DWORD Attributes(const fs::path& path) { return GetFileAttributesW(path.c_str()); }

TEST(FileSystemWin, TheHiddenMarkIsTheAttributeAndAHiddenFileIsNotReplaced) {
    TempDir dir;
    const fs::path file = dir / "书匣/wget.exe";
    // The folder has to exist before WriteBytes can create the file inside it.
    fs::create_directory(dir / "书匣");
    WriteBytes(file, "old");
    ASSERT_TRUE(SetHiddenMark(Ansi(file)));
    EXPECT_NE(Attributes(file) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_TRUE(IsMarkedHidden(Ansi(file)));

    // While the mark is set, the layer must refuse to replace the file and must leave its old
    // bytes in place, under Wine as well as Windows.
    EXPECT_FALSE(CreateAlwaysAndWrite(Ansi(file), Bytes("new"), 0755));
    EXPECT_EQ(ReadBytes(file), "old");

    ASSERT_TRUE(RemoveHiddenMark(Ansi(file)));
    EXPECT_EQ(Attributes(file) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_FALSE(IsMarkedHidden(Ansi(file)));
    // With the mark removed, the same call goes through and replaces the contents.
    EXPECT_TRUE(CreateAlwaysAndWrite(Ansi(file), Bytes("new"), 0755));
    EXPECT_EQ(ReadBytes(file), "new");
    // Nothing there is nothing hidden; marking it fails.
    EXPECT_TRUE(RemoveHiddenMark(Ansi(dir / "missing.exe")));
    EXPECT_FALSE(SetHiddenMark(Ansi(dir / "missing.exe")));
}

// The reason the program checks the attribute itself.
TEST(FileSystemWin, CreateAlwaysOnAHiddenFileIsRefusedByWindowsButNotByWine) {
    TempDir dir;
    const fs::path file = dir / "hidden.txt";
    WriteBytes(file, "old");
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN));
    // CREATE_ALWAYS with FILE_ATTRIBUTE_NORMAL on a file that has the hidden attribute is the case
    // Windows denies.
    const HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    // The error is read before CloseHandle, which could overwrite the thread's last error.
    const DWORD error = GetLastError();
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    if (RunningUnderWine()) {
        // The message tells whoever reads a failure that Wine has started to behave like Windows,
        // which is what this branch assumes it does not.
        EXPECT_NE(handle, INVALID_HANDLE_VALUE) << "Wine now refuses as Windows does";
    } else {
        EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
}

TEST(FileSystemWin, ReadingDenyingWritersGetsNothingWhileAWriterHoldsTheFile) {
    TempDir dir;
    const fs::path file = dir / "名单.txt";
    WriteBytes(file, "list");
    {
        // The writer shares both reading and writing, so only a reader that refuses to share
        // writing is kept out by it.
        const HANDLE writer =
            CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(writer, INVALID_HANDLE_VALUE);
        // While the writer is open, the denying read must give an empty string, not part of the
        // file; the plain read still sees the whole text.
        EXPECT_EQ(ReadWholeFileDenyingWriters(Ansi(file)), "");
        EXPECT_EQ(ReadWholeFile(Ansi(file)), "list");
        CloseHandle(writer);
    }
    EXPECT_EQ(ReadWholeFileDenyingWriters(Ansi(file)), "list");
}

TEST(FileSystemWin, FindsEntriesByWildcardIgnoringCaseWithTheirGbkNames) {
    TempDir dir;
    WriteBytes(dir / "斗破苍穹.txt", "");
    WriteBytes(dir / "B.TXT", "");
    WriteBytes(dir / "notes.md", "");
    // A folder whose name fits the pattern, to show that directories are listed too and are
    // flagged as such.
    fs::create_directory(dir / "卷.txt");
    auto entries = FindDirectoryEntries(Ansi(dir.path()), "*.txt");
    // The listing comes back in the system's order, so it is sorted by GBK bytes; ASCII bytes sort
    // below GBK lead bytes, so B.TXT comes first.
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "B.TXT");
    EXPECT_FALSE(entries[0].isDirectory);
    EXPECT_EQ(entries[1].name, Gbk("斗破苍穹.txt"));
    EXPECT_EQ(entries[2].name, Gbk("卷.txt"));
    EXPECT_TRUE(entries[2].isDirectory);
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(FindDirectoryEntries(Ansi(dir / "missing"), "*").empty());
    EXPECT_EQ(FileSize(Ansi(dir / "斗破苍穹.txt")), 0);
    // An empty file has size 0 and a directory has -1, so the two can be told apart.
    EXPECT_EQ(FileSize(Ansi(dir / "卷.txt")), -1);
}

TEST(FileSystemWin, WritesAppendsTruncatesAndDeletesUnderGbkNames) {
    TempDir dir;
    const fs::path file = dir / "书名.txt";
    const std::string path = Ansi(file);
    // The first append creates the file when it does not exist yet.
    EXPECT_TRUE(AppendToFile(path, "a"));
    EXPECT_TRUE(AppendToFile(path, "b"));
    EXPECT_EQ(ReadBytes(file), "ab");
    EXPECT_EQ(FileSize(path), 2);
    EXPECT_TRUE(TruncateFile(path));
    EXPECT_EQ(FileSize(path), 0);
    EXPECT_TRUE(DeleteFile(path));
    EXPECT_FALSE(fs::exists(file));
    // Once the file is deleted, neither truncate nor delete recreates it; both report failure.
    EXPECT_FALSE(TruncateFile(path));
    EXPECT_FALSE(DeleteFile(path));
}

TEST(FileSystemWin, WritesNothingThroughASymbolicLink) {
    TempDir dir;
    const fs::path target = dir / "target.txt";
    const fs::path link = dir / "link.txt";
    WriteBytes(target, "kept");
    // Wine answers success and makes nothing.
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
        GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES) {
        GTEST_SKIP() << "no symbolic links here";
    }
    // Each kind of write through the link must fail, and the target keeps its bytes.
    EXPECT_FALSE(CreateAlwaysAndWrite(Ansi(link), Bytes("new"), 0644));
    EXPECT_FALSE(AppendToFile(Ansi(link), "more"));
    EXPECT_FALSE(TruncateFile(Ansi(link)));
    EXPECT_EQ(ReadBytes(target), "kept");
}

TEST(FileSystemWin, PlainFileNamesAreThoseWindowsKeepAsGiven) {
    struct Case {
        std::string name;
        bool plain;
    };
    // A plain name is one that can stand as a single path component without Windows changing it.
    // The cases refuse separators, wildcards, quotes, pipes, a drive colon, control characters, a
    // trailing dot or space, device names with or without an extension, a half GBK character and
    // an overlong name; com10 is not a device name.
    const std::vector<Case> cases = {
        {Gbk("斗破苍穹"), true},
        {"\x81\x5C\x95\x7C", true},  // trail bytes that read as '\' and '|' alone
        {"a.txt", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"a\\b", false},
        {"c:x", false},
        {"a*b", false},
        {"a?b", false},
        {"a\"b", false},
        {"a<b", false},
        {"a|b", false},
        {"tab\there", false},
        {"ends.", false},
        {"ends ", false},
        {"CON", false},
        {"nul.txt", false},
        {"com1", false},
        {"lpt9.log", false},
        {"com10", true},
        {"\xB6", false},  // half a character
        {std::string(260, 'a'), false},
    };
    // The name is added to the failure message so the failing case shows.
    for (const Case& c : cases) EXPECT_EQ(IsPlainFileName(c.name), c.plain) << c.name;
}

TEST(FileSystemWin, MakesNestedFoldersAndMovesBetweenThem) {
    TempDir dir;
    const fs::path nested = dir / "书库/第一卷/正文";
    // All three levels are created by one call.
    ASSERT_TRUE(MakeDirectories(Ansi(nested)));
    EXPECT_TRUE(fs::is_directory(nested));
    // Calling again on a folder that already exists still succeeds.
    EXPECT_TRUE(MakeDirectories(Ansi(nested)));
    EXPECT_TRUE(IsWritableDirectory(Ansi(nested)));
    EXPECT_TRUE(fs::is_empty(nested)) << "the probe file was left behind";
    WriteBytes(dir / "file", "");
    // A path that leads through a regular file cannot be created.
    EXPECT_FALSE(MakeDirectories(Ansi(dir / "file/sub")));
    EXPECT_FALSE(IsWritableDirectory(Ansi(dir / "file")));

    // The current directory is shared by the whole process, so it is saved here and restored after
    // the check.
    const std::string before = GetCurrentDirectory();
    ASSERT_TRUE(SetCurrentDirectory(Ansi(nested)));
    // The two are compared as fs::path objects rather than as raw strings.
    EXPECT_EQ(fs::path(GetCurrentDirectory()), fs::path(Ansi(nested)));
    ASSERT_TRUE(SetCurrentDirectory(before));
    EXPECT_FALSE(SetCurrentDirectory(Ansi(dir / "missing")));
}

// The lock another process holds on a folder keeps this one waiting until the system lets it go
// with that process's end; the lock file goes with the last holder.
TEST(FileSystemWin, AFolderLockHeldByAnotherProcessWaitsForItsEnd) {
    TempDir dir;
    // The child signals in a second folder so that nothing but the lock file appears in the locked
    // one.
    TempDir marks;
    wchar_t own[MAX_PATH];
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    const fs::path child = fs::path(own).parent_path() / "child_program.exe";
    // Each path is quoted so that it stays one argument even if it contains spaces.
    std::wstring commandLine = L"\"" + child.wstring() + L"\" --hold-lock \"" +
                               dir.path().wstring() + L"\" \"" + (marks / "held").wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION holder{};
    // CreateProcessW may write into the command-line buffer, so it is given the mutable data() of
    // a non-const wstring.
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &holder));
    // Polls every 25 ms, up to 400 times (about 10 seconds), for the child to show that it holds
    // the lock.
    for (int i = 0; i < 400 && !fs::exists(marks / "held"); ++i) Sleep(25);
    ASSERT_TRUE(fs::exists(marks / "held")) << "the other process took the lock";
    EXPECT_TRUE(fs::exists(dir / FolderLockName()));

    std::atomic<bool> locked{false};
    // The thread blocks in the FolderLock constructor; locked turns true only once the constructor
    // returns.
    std::thread waiter([&] {
        const FolderLock lock(Ansi(dir.path()));
        locked = true;
    });
    // After half a second the waiter must still be blocked.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(locked) << "taken while another process held it";
    // The holder is killed rather than asked to leave, so only the system's cleanup at process end
    // can free the lock.
    TerminateProcess(holder.hProcess, 1);
    WaitForSingleObject(holder.hProcess, 10000);
    CloseHandle(holder.hThread);
    CloseHandle(holder.hProcess);
    for (int i = 0; i < 400 && !locked; ++i) Sleep(25);
    if (!locked) {
        // Detaching keeps the destructor of a still-joinable std::thread from calling
        // std::terminate while the waiter is stuck.
        waiter.detach();
        FAIL() << "the lock of a process that ended was never let go";
    }
    waiter.join();
    // After the waiter's lock is destroyed, the lock file must be gone.
    EXPECT_FALSE(fs::exists(dir / FolderLockName()));
}

TEST(FileSystemWin, KnowsItsOwnExecutable) {
    const std::string path = ExecutablePath();
    // The test binary is named platform_tests.exe; FileSize on the returned GBK path must find a
    // non-empty file.
    EXPECT_TRUE(path.ends_with("\\platform_tests.exe")) << path;
    EXPECT_GT(FileSize(path), 0);
}

}  // namespace
}  // namespace mojing::platform
