/*
 * Wraps Win32 file calls behind a platform interface whose paths arrive as GBK text, turning each
 * path into the ANSI-page form with Native before any system call and turning names the system
 * returns back with NativeToAnsi. The Handle and FindHandle wrappers close what they own when they
 * go out of scope. Writes refuse links and report a failed close as a failed write.
 * ReplaceWithNewFile builds on CreateUniqueFile and RenameFile to write a sibling file first and
 * rename it over the target. FolderLock pairs a process-wide mutex with an exclusive lock on a
 * hidden file, taken once per thread however deeply it nests.
 */
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/windows_headers.h"
// After the Windows headers, which would otherwise rename the functions declared here.
#include "platform/code_page.h"
#include "platform/file_system.h"

namespace mojing::platform {
namespace {

// Owns one file handle and closes it on destruction. Copying is deleted so that no handle is
// closed twice.
class Handle {
  public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    // CreateFileA fails with INVALID_HANDLE_VALUE, while a default or failed handle may also be
    // null, so both count as closed.
    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE Get() const { return handle_; }
    // For a written file, whether the close went well is part of whether the write did.
    bool Close() {
        if (!IsOpen()) return true;
        // The handle is marked invalid before CloseHandle runs, so the destructor never closes it
        // a second time, even when this close fails.
        return ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != FALSE;
    }

  private:
    HANDLE handle_;
};

// Holds a FindFirstFileA search handle, which must be released with FindClose and not CloseHandle.
class FindHandle {
  public:
    explicit FindHandle(HANDLE handle) : handle_(handle) {}
    ~FindHandle() {
        if (IsOpen()) ::FindClose(handle_);
    }
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;

    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }

  private:
    HANDLE handle_;
};

// The ANSI-page form of a GBK path; empty for a path that can name nothing (empty, holding a NUL
// that would cut it short, or a name the ANSI page cannot hold).
std::string Native(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos) return {};
    std::string native = AnsiToNative(path);
    // A NUL that only appears after conversion would cut c_str() short and name another file.
    if (native.find('\0') != std::string::npos) return {};
    return native;
}

constexpr DWORD kNoAttributes = INVALID_FILE_ATTRIBUTES;

DWORD Attributes(const std::string& native) {
    // An unnamable path yields kNoAttributes without any system call, so callers handle it the
    // same way as a missing file.
    return native.empty() ? kNoAttributes : ::GetFileAttributesA(native.c_str());
}

// A symbolic link or junction: no write goes through one to wherever it points.
bool IsReparsePoint(const std::string& native) {
    const DWORD attributes = Attributes(native);
    return attributes != kNoAttributes && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Writes in pieces of at most 1 << 30 bytes, so the DWORD cast never truncates. For 3 GiB that is
// three calls of 1 GiB each. A call that writes nothing counts as failure, which keeps the loop
// from spinning forever.
bool WriteAll(HANDLE file, const void* data, std::size_t size) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, next, chunk, &written, nullptr) || written == 0) return false;
        next += written;
        size -= written;
    }
    return true;
}

// Reads up to the length the file has now; a file that shrinks meanwhile gives what was there.
std::string ReadOpenFile(HANDLE file) {
    LARGE_INTEGER size{};
    // A failed size query and an empty file both give an empty string.
    if (!::GetFileSizeEx(file, &size) || size.QuadPart <= 0) return {};
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - got, 1u << 30));
        DWORD read = 0;
        // A short or failed read stops the loop, and the resize keeps only the bytes actually
        // read.
        if (!::ReadFile(file, bytes.data() + got, chunk, &read, nullptr) || read == 0) break;
        got += read;
    }
    bytes.resize(got);
    return bytes;
}

std::string ReadWithSharing(std::string_view path, DWORD share) {
    const std::string native = Native(path);
    if (native.empty()) return {};
    Handle file(::CreateFileA(native.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    // Only disk files are read. Pipes, consoles and devices give an empty result, even though they
    // open.
    if (!file.IsOpen() || ::GetFileType(file.Get()) != FILE_TYPE_DISK) return {};
    return ReadOpenFile(file.Get());
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::string Join(const std::string& folder, const std::string& name) {
    // No separator is added after one already there or after a drive colon. "C:" and "x" give
    // "C:x", while "dir" and "*.txt" give "dir\*.txt".
    if (folder.empty() || IsSeparator(folder.back()) || folder.back() == ':') return folder + name;
    return folder + '\\' + name;
}

// Names Windows keeps for devices, with or without an extension.
bool IsDeviceName(std::string_view name) {
    // The stem runs up to the first dot. "com1.txt" becomes "COM1" and matches, "COM0" does not,
    // and "console" is too long to match.
    const std::string_view stem = name.substr(0, name.find('.'));
    if (stem.size() != 3 && stem.size() != 4) return false;
    std::string upper(stem);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
           upper[3] >= '1' && upper[3] <= '9';
}

}  // namespace

std::string ReadWholeFile(std::string_view path) {
    return ReadWithSharing(path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
}

std::string ReadWholeFileDenyingWriters(std::string_view path) {
    // A share mode without FILE_SHARE_WRITE fails while a writer has the file open, and keeps
    // writers out for the length of the read.
    return ReadWithSharing(path, FILE_SHARE_READ);
}

std::vector<DirectoryEntry> FindDirectoryEntries(std::string_view directory,
                                                 std::string_view wildcard) {
    std::vector<DirectoryEntry> entries;
    const std::string nativeDirectory = Native(directory);
    const std::string nativeWildcard = Native(wildcard);
    // An unnamable directory or pattern gives an empty list, the same as finding nothing.
    if (nativeDirectory.empty() || nativeWildcard.empty()) return entries;
    WIN32_FIND_DATAA found{};
    const FindHandle search(
        ::FindFirstFileA(Join(nativeDirectory, nativeWildcard).c_str(), &found));
    if (!search.IsOpen()) return entries;
    // FindFirstFileA has already filled found with the first match, so it is stored before
    // FindNextFileA is asked for more. Every match is kept, with no filtering by name.
    do {
        entries.push_back({NativeToAnsi(found.cFileName),
                           (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (::FindNextFileA(search.Get(), &found));
    return entries;
}

std::int64_t FileSize(std::string_view path) {
    const std::string native = Native(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (native.empty() || !::GetFileAttributesExA(native.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return -1;
    }
    // The two DWORD halves are joined. A high part of 1 and a low part of 5 give 4294967301.
    return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool DeleteFile(std::string_view path) {
    const std::string native = Native(path);
    return !native.empty() && ::DeleteFileA(native.c_str()) != FALSE;
}

// TRUNCATE_EXISTING creates nothing, so a missing file fails. Success needs both the open and the
// close to go well.
bool TruncateFile(std::string_view path) {
    const std::string native = Native(path);
    if (native.empty() || IsReparsePoint(native)) return false;
    Handle file(::CreateFileA(native.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.IsOpen() && file.Close();
}

bool AppendToFile(std::string_view path, std::string_view bytes) {
    const std::string native = Native(path);
    if (native.empty() || IsReparsePoint(native)) return false;
    // With FILE_APPEND_DATA access, every write lands at the end of the file. OPEN_ALWAYS creates
    // a missing file, so empty bytes still leave an empty file behind.
    Handle file(::CreateFileA(native.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.IsOpen() && WriteAll(file.Get(), bytes.data(), bytes.size()) && file.Close();
}

bool CreateAlwaysAndWrite(std::string_view path, std::span<const unsigned char> bytes,
                          unsigned /*mode: Windows has no execute bit to give*/) {
    const std::string native = Native(path);
    if (native.empty()) return false;
    const DWORD attributes = Attributes(native);
    // Windows refuses CREATE_ALWAYS with normal attributes on a hidden file; Wine does not, so
    // the refusal is made here as well, to be the same everywhere.
    if (attributes != kNoAttributes &&
        (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return false;
    }
    // A share mode of 0 keeps every other opener out while the bytes go in.
    Handle file(::CreateFileA(native.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsOpen()) return false;
    const bool written = WriteAll(file.Get(), bytes.data(), bytes.size());
    // The close is attempted even after a failed write, so the handle is released either way, and
    // both steps must succeed.
    return file.Close() && written;
}

bool IsMarkedHidden(std::string_view path) {
    // Native gives an empty string for an unnamable path, and Attributes maps that to
    // kNoAttributes, so such a path reads as not hidden.
    const DWORD attributes = Attributes(Native(path));
    return attributes != kNoAttributes && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

bool SetHiddenMark(std::string_view path) {
    const std::string native = Native(path);
    const DWORD attributes = Attributes(native);
    if (attributes == kNoAttributes) return false;
    // A file that is already hidden returns true without touching its attributes.
    return (attributes & FILE_ATTRIBUTE_HIDDEN) != 0 ||
           ::SetFileAttributesA(native.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN) != FALSE;
}

bool RemoveHiddenMark(std::string_view path) {
    const std::string native = Native(path);
    // This check must come first: Attributes skips the system call for an empty path, and the
    // GetLastError below would then report a stale error.
    if (native.empty()) return false;
    const DWORD attributes = Attributes(native);
    // A file that is not there is not marked.
    if (attributes == kNoAttributes) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
    return (attributes & FILE_ATTRIBUTE_HIDDEN) == 0 ||
           ::SetFileAttributesA(native.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_HIDDEN}) !=
               FALSE;
}

bool IsPlainFileName(std::string_view name) {
    // MAX_PATH - 1 is 259 bytes, the most a name may have.
    if (name.empty() || name == "." || name == ".." || name.size() > MAX_PATH - 1) return false;
    // Walked by character: the second byte of a GBK character may be '\\' or '|' and is no
    // separator there.
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        // A byte from 0x81 to 0xFE starts a two-byte character, and the byte after it is skipped
        // unchecked. So 0x81 followed by '\\' is one character, not a separator.
        if (byte >= 0x81 && byte <= 0xFE) {
            if (i + 1 == name.size()) return false;  // half a character
            ++i;
            continue;
        }
        if (byte < 0x20 || std::strchr("<>:\"/\\|?*", byte) != nullptr) return false;
    }
    // Windows drops a trailing dot or blank, and the file would get another name than asked.
    if (name.back() == '.' || name.back() == ' ') return false;
    if (IsDeviceName(name)) return false;
    const std::string native = Native(name);
    // The name must also convert to the ANSI page and stay below MAX_PATH once converted.
    return !native.empty() && native.size() < MAX_PATH;
}

bool IsWritableDirectory(std::string_view path) {
    const std::string native = Native(path);
    const DWORD attributes = Attributes(native);
    if (attributes == kNoAttributes || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
    // The read-only attribute means nothing on a folder; only a write tells.
    char probe[MAX_PATH + 1] = {};
    // GetTempFileNameA needs room for its own name after the folder, so a folder of 250 bytes
    // gives 264, which exceeds 260 and returns false. With a unique value of 0 the call actually
    // creates the file, which is why it proves the folder takes writes.
    if (native.size() + 14 > MAX_PATH || ::GetTempFileNameA(native.c_str(), "mjs", 0, probe) == 0) {
        return false;
    }
    ::DeleteFileA(probe);
    return true;
}

bool MakeDirectories(std::string_view path) {
    const std::string native = Native(path);
    if (native.empty()) return false;
    // Past a drive ("C:\") or a share ("\\server\share\"), which cannot be made.
    std::size_t start = 0;
    // For "C:\a\b", start is 2. The loop then makes "C:\a" and then "C:\a\b".
    if (native.size() >= 2 && native[1] == ':') {
        start = 2;
    } else if (native.size() >= 2 && IsSeparator(native[0]) && IsSeparator(native[1])) {
        start = native.find_first_of("/\\", 2);
        start = start == std::string::npos ? native.size() : native.find_first_of("/\\", start + 1);
        if (start == std::string::npos) start = native.size();
    }
    std::size_t end = start;
    while (end < native.size()) {
        end = native.find_first_of("/\\", end + 1);
        if (end == std::string::npos) end = native.size();
        const std::string prefix = native.substr(0, end);
        // A prefix ending in a separator, as a doubled one gives, or in a colon names nothing new
        // and is skipped.
        if (prefix.empty() || IsSeparator(prefix.back()) || prefix.back() == ':') continue;
        if (!::CreateDirectoryA(prefix.c_str(), nullptr) &&
            ::GetLastError() != ERROR_ALREADY_EXISTS) {
            return false;
        }
    }
    // ERROR_ALREADY_EXISTS is also returned for a file of that name, so the final check confirms
    // that the whole path is a folder.
    const DWORD attributes = Attributes(native);
    return attributes != kNoAttributes && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string GetCurrentDirectory() {
    std::string buffer(MAX_PATH, '\0');
    for (;;) {
        const DWORD length =
            ::GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) return {};
        // When the buffer is too small, the length returned includes the NUL. The buffer is
        // resized to that length and the call retried. On success the length excludes the NUL.
        if (length < buffer.size()) {
            buffer.resize(length);
            return NativeToAnsi(buffer);
        }
        buffer.resize(length);
    }
}

bool SetCurrentDirectory(std::string_view path) {
    const std::string native = Native(path);
    return !native.empty() && ::SetCurrentDirectoryA(native.c_str()) != FALSE;
}

std::string ExecutablePath(bool* exact) {
    if (exact != nullptr) *exact = false;
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        // A result that fills the whole buffer means the name was cut short, so the buffer
        // doubles: 260, then 520, and so on.
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    // In GBK, whatever the ANSI page; a character GBK lacks makes the text name another path.
    const int units = static_cast<int>(buffer.size());
    BOOL usedDefault = FALSE;
    // The first call only measures. WC_NO_BEST_FIT_CHARS replaces a character GBK lacks with the
    // default one instead of a lookalike, so usedDefault reports any loss.
    const int bytes = ::WideCharToMultiByte(kGbkCodePage, WC_NO_BEST_FIT_CHARS, buffer.data(),
                                            units, nullptr, 0, nullptr, &usedDefault);
    std::string ansi(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(kGbkCodePage, WC_NO_BEST_FIT_CHARS, buffer.data(), units, ansi.data(),
                          bytes, nullptr, &usedDefault);
    // A failed conversion gives 0 bytes, which yields an empty string and exact set to false.
    if (exact != nullptr) *exact = bytes > 0 && !usedDefault;
    return ansi;
}

FileKind KindOfEntry(std::string_view path) {
    const DWORD attributes = Attributes(Native(path));
    // An unnamable path also counts as Missing.
    if (attributes == kNoAttributes) return FileKind::Missing;
    if ((attributes &
         (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        return FileKind::Other;
    }
    return FileKind::Regular;
}

bool IsSameFile(std::string_view first, std::string_view second) {
    const auto identity = [](std::string_view path, BY_HANDLE_FILE_INFORMATION& info) {
        const std::string native = Native(path);
        if (native.empty()) return false;
        // Access 0 asks only for metadata. FILE_FLAG_BACKUP_SEMANTICS lets folders open too. Two
        // names of one file, such as hard links, compare equal.
        Handle file(::CreateFileA(native.c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        return file.IsOpen() && ::GetFileInformationByHandle(file.Get(), &info);
    };
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    return identity(first, a) && identity(second, b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

bool FileHoldsExactly(std::string_view path, std::span<const unsigned char> bytes) {
    // The cheap checks come first, so a file of the wrong length is never read.
    if (KindOfEntry(path) != FileKind::Regular ||
        FileSize(path) != static_cast<std::int64_t>(bytes.size())) {
        return false;
    }
    const std::string held = ReadWholeFile(path);
    // The size is checked again because the file can change between FileSize and the read.
    return held.size() == bytes.size() &&
           std::equal(held.begin(), held.end(), bytes.begin(),
                      [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
}

std::string CreateUniqueFile(std::string_view directory, std::string_view prefix,
                             std::string_view suffix) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    LARGE_INTEGER seed{};
    ::QueryPerformanceCounter(&seed);
    // The thread id in the high half keeps threads that seed at the same counter value apart.
    unsigned long long state = static_cast<unsigned long long>(seed.QuadPart) ^
                               (static_cast<unsigned long long>(::GetCurrentThreadId()) << 32);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name(prefix);
        for (int i = 0; i < 6; ++i) {
            // Each step advances a multiply-add generator. Bits from 33 up pick one of 36 letters,
            // giving 36^6, about 2.18 billion, possible names.
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            name += kLetters[(state >> 33) % (sizeof kLetters - 1)];
        }
        name += suffix;
        std::string path(directory);
        // The returned path is the GBK form joined with "/". It is not the native form.
        path += "/" + name;
        const std::string native = Native(path);
        if (native.empty()) return {};
        Handle file(::CreateFileA(native.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        // CREATE_NEW fails on an existing name, so an open here means this call made the file.
        if (file.IsOpen()) return file.Close() ? path : std::string();
        // Only a name clash leads to another attempt. Any other error ends the search.
        if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS) {
            return {};
        }
    }
    return {};
}

bool CreateEmptyFile(std::string_view path) {
    switch (KindOfEntry(path)) {
        case FileKind::Regular:
            // An existing regular file counts as success only when it is empty.
            return FileSize(path) == 0;
        case FileKind::Other:
            return false;
        case FileKind::Missing:
            break;
    }
    // CREATE_NEW fails if another process made the file after the check above.
    Handle file(::CreateFileA(Native(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.IsOpen() && file.Close();
}

bool RenameFile(std::string_view from, std::string_view to) {
    const std::string source = Native(from);
    const std::string target = Native(to);
    // A link at the target is itself replaced: MoveFileEx does not follow it.
    return !source.empty() && !target.empty() &&
           ::MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

bool ReplaceWithNewFile(std::string_view path, std::span<const unsigned char> bytes,
                        unsigned /*mode*/) {
    const std::string native = Native(path);
    if (native.empty()) return false;
    // The temporary file goes in the target's own folder, so the rename stays on one volume.
    // "data\x.txt" gets a name like "data/.mojing-ab12cd.part", and a bare name uses ".".
    const std::size_t slash = std::string_view(path).find_last_of("/\\");
    const std::string directory =
        slash == std::string_view::npos ? std::string(".") : std::string(path.substr(0, slash));
    const std::string fresh = CreateUniqueFile(directory, ".mojing-", ".part");
    if (fresh.empty()) return false;
    bool written = false;
    {
        // This reopens the empty file that CreateUniqueFile made, sharing nothing while it is
        // written.
        Handle file(::CreateFileA(Native(fresh).c_str(), GENERIC_WRITE, 0, nullptr,
                                  TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        // FlushFileBuffers makes the bytes reach the disk before the new name takes the place of
        // the old file.
        written = file.IsOpen() && WriteAll(file.Get(), bytes.data(), bytes.size()) &&
                  ::FlushFileBuffers(file.Get()) && file.Close();
    }
    // A hidden or read-only file in the way would refuse the rename; it is being replaced.
    const DWORD attributes = Attributes(native);
    // Only an existing file that is not a link has its attributes reset.
    if (written && attributes != kNoAttributes &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
        (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY)) != 0) {
        ::SetFileAttributesA(native.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    // On any failure the temporary file is removed and the target stays as it was.
    if (!written || !RenameFile(fresh, path)) {
        DeleteFile(fresh);
        return false;
    }
    return true;
}

bool CanCreateFilesIn(std::string_view directory) { return IsWritableDirectory(directory); }

namespace {

// The fixed name of the lock file that FolderLock places in the folder.
constexpr const char* kFolderLockName = ".mojing-shuxia.lock";

// One lock per process: every thread of it shares the file lock, taking turns on the mutex.
std::mutex folderLockMutex;
// This counts nesting per thread, so a thread that takes a lock it already holds does not wait on
// itself.
thread_local int folderLockDepth = 0;
// Set only while the file lock is held, and read or changed only by the thread holding
// folderLockMutex.
HANDLE folderLockFile = INVALID_HANDLE_VALUE;
std::string folderLockPath;

}  // namespace

const char* FolderLockName() { return kFolderLockName; }

FolderLock::FolderLock(std::string_view directory) {
    // A nested lock takes nothing new, whatever folder it names.
    if (folderLockDepth++ > 0) return;
    outermost_ = true;
    // From here the mutex stays held until the outermost destructor, whether or not the file lock
    // below succeeds.
    folderLockMutex.lock();
    const std::string folder = Native(directory);
    if (folder.empty()) return;
    const std::string path = Join(folder, kFolderLockName);
    if (IsReparsePoint(path)) return;
    // Held with LockFileEx, which the system lets go when a process dies.
    const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    OVERLAPPED whole{};
    // Passing MAXDWORD for both halves locks the whole range. Without LOCKFILE_FAIL_IMMEDIATELY,
    // the call waits until any other process lets go.
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        ::CloseHandle(file);
        return;
    }
    folderLockFile = file;
    folderLockPath = path;
}

FolderLock::~FolderLock() {
    --folderLockDepth;
    if (!outermost_) return;
    if (folderLockFile != INVALID_HANDLE_VALUE) {
        // The name goes once the last process waiting on it has let go of its handle.
        ::DeleteFileA(folderLockPath.c_str());
        OVERLAPPED whole{};
        ::UnlockFileEx(folderLockFile, 0, MAXDWORD, MAXDWORD, &whole);
        ::CloseHandle(folderLockFile);
        folderLockFile = INVALID_HANDLE_VALUE;
    }
    folderLockMutex.unlock();
}

}  // namespace mojing::platform
