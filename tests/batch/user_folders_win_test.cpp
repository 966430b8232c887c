// Where the Windows program works when its own folder cannot be written: the system's Downloads
// folder, as the system names it, with a folder of the program's own in it.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h.
#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>
#include <string>

#include "batch/user_folders.h"
#include "tests/support/temp_dir.h"

namespace mojing {
namespace {

namespace fs = std::filesystem;
using test::Gbk;

std::string Ansi(const fs::path& path) {
    return Gbk(reinterpret_cast<const char*>(path.u8string().c_str()));
}

fs::path Native(const std::string& gbk) {
    std::wstring wide(gbk.size(), L'\0');
    wide.resize(static_cast<std::size_t>(
        MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), wide.data(),
                            static_cast<int>(gbk.size()))));
    return fs::path(wide);
}

TEST(ProgramFolderForWin, AFolderThatCannotBeWrittenGivesWayToTheDownloadsKnownFolder) {
    PWSTR known = nullptr;
    ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &known)));
    const fs::path downloads(known);
    CoTaskMemFree(known);
    const fs::path own = downloads / L"墨鲸书匣";
    const bool existed = fs::exists(own);

    const test::TempDir temp;
    EXPECT_EQ(ProgramFolderFor(Ansi(temp.path())), Ansi(temp.path()));
    const std::string chosen = ProgramFolderFor(Ansi(temp / "no such folder"));
    EXPECT_EQ(Native(chosen), own) << chosen;
    EXPECT_TRUE(fs::is_directory(own));
    // A user's own folder of that name, on a real system, is never taken away.
    if (!existed) fs::remove(own);
}

}  // namespace
}  // namespace mojing
