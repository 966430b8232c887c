/*
 * Provides file fixtures for tests: a unique temporary folder removed on destruction, a scoped
 * working folder, whole-file reads and writes, and UTF-8 to GBK conversion. The folder comes from
 * retrying CreateDirectoryW on Windows and from mkdtemp elsewhere.
 */
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace mojing::test {

TempDir::TempDir() {
#ifdef _WIN32
    // A name nobody has yet: creating the folder is the test of that.
    const auto base = std::filesystem::temp_directory_path();
    // Retries until a folder is created and throws after 100 failures. Adding attempt to the tick
    // count gives a new name within the same tick.
    for (unsigned attempt = 0; path_.empty(); ++attempt) {
        if (attempt == 100) throw std::runtime_error("cannot make a temporary folder");
        const auto candidate = base / ("mojing-test-" + std::to_string(GetCurrentProcessId()) +
                                       "-" + std::to_string(GetTickCount64() + attempt));
        if (CreateDirectoryW(candidate.c_str(), nullptr)) path_ = candidate;
    }
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "mojing-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the created name.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
#endif
}

TempDir::~TempDir() {
    // Every error is ignored here because a destructor must not throw.
    std::error_code ignored;
    // A test may have made things read-only; give write access back before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // perm_options::add only adds the owner bits and keeps the others, so a read-only entry
        // becomes removable.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::operator/(std::string_view name) const {
    // Going through u8string makes the path read name as UTF-8, not in the narrow code page.
    return path_ / std::filesystem::path(std::u8string(name.begin(), name.end()));
}

ScopedWorkingDirectory::ScopedWorkingDirectory(const std::filesystem::path& folder)
    : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

void WriteBytes(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The check also catches a file that could not be opened.
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened gives an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Gbk(std::string_view utf8) {
#ifdef _WIN32
    // The system's own table, strictly: a fixture character GBK lacks is an error.
    const int length = static_cast<int>(utf8.size());
    // UTF-8 never needs more UTF-16 units than bytes, so this buffer is enough. It is then cut to
    // the count actually made.
    std::wstring wide(utf8.size(), L'\0');
    wide.resize(static_cast<std::size_t>(MultiByteToWideChar(
        CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, wide.data(), length)));
    // MultiByteToWideChar returns 0 on invalid input, so non-empty input giving empty output is an
    // error.
    if (wide.empty() != utf8.empty()) throw std::runtime_error("fixture text not UTF-8");
    // Each UTF-16 unit takes at most two GBK bytes.
    std::string out(wide.size() * 2, '\0');
    BOOL usedDefault = FALSE;
    out.resize(static_cast<std::size_t>(
        WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                            out.data(), static_cast<int>(out.size()), nullptr, &usedDefault)));
    if (usedDefault || out.empty() != wide.empty()) {
        throw std::runtime_error("fixture text not in GBK");
    }
    return out;
#else
    iconv_t cd = iconv_open("CP936", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no CP936 in iconv");
    std::string in(utf8);
    // GBK takes no more bytes than UTF-8 for a character, so twice the input is ample.
    std::vector<char> out(in.size() * 2 + 4);
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    // iconv returns -1 for invalid or unconvertible input.
    const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) throw std::runtime_error("fixture text not in GBK");
    // The bytes written are the buffer size minus what is left.
    return std::string(out.data(), out.size() - outLeft);
#endif
}

}  // namespace mojing::test
