#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Files and folders as the program's ANSI calls see them. Every path is GBK text; it is turned
// into the file system's UTF-8 here and nowhere else. Failures are results: no bytes, false, -1.
namespace mojing::platform {

// The whole file; when fewer bytes can be read than its length, the bytes read.
std::string ReadWholeFile(std::string_view path);

// As ReadWholeFile, but nothing while another process holds the file open for writing (a read
// lease stands in for the share mode that denies writers). Read anyway where the file system
// knows no leases.
std::string ReadWholeFileDenyingWriters(std::string_view path);

struct DirectoryEntry {
    std::string name;  // bare name, GBK
    bool isDirectory = false;
};

// The entries of directory whose names match wildcard ('*' and '?', letter case ignored as
// Windows matches), in the order the file system lists them. Nothing when it cannot be read.
std::vector<DirectoryEntry> FindDirectoryEntries(std::string_view directory,
                                                 std::string_view wildcard);

// Size of the file as a directory listing reports it; -1 when there is no such file.
std::int64_t FileSize(std::string_view path);

bool DeleteFile(std::string_view path);

// Empties an existing file, keeping it; false when there is none or it cannot be written.
bool TruncateFile(std::string_view path);

// Opens for appending (created when missing), writes bytes at the end, closes.
bool AppendToFile(std::string_view path, std::string_view bytes);

// Create-always with normal attributes: an existing file is replaced, a missing one created; a
// file marked hidden is refused, as Windows refuses to re-create it, and stays unchanged. The
// bytes go out in one write, and the file gets the given mode.
bool CreateAlwaysAndWrite(std::string_view path, std::span<const unsigned char> bytes,
                          unsigned mode);

// The hidden mark: the name listed in its folder's ".hidden" file, which the Linux file managers
// honour. Other lines of that file are kept; it is removed when our name was its last line.
bool IsMarkedHidden(std::string_view path);
bool SetHiddenMark(std::string_view path);
bool RemoveHiddenMark(std::string_view path);

// A name that can only mean a file in the working folder: no '/', not "." or "..", no NUL, not
// empty, and short enough for the file system.
bool IsPlainFileName(std::string_view name);

bool IsWritableDirectory(std::string_view path);

// What a name is as its folder lists it; a symbolic link is Other, never what it points to.
enum class FileKind { Missing, Regular, Other };
FileKind KindOfEntry(std::string_view path);

// Both paths name one existing file (links followed).
bool IsSameFile(std::string_view first, std::string_view second);

// Whether the file is a regular file (not through a link) holding exactly bytes.
bool FileHoldsExactly(std::string_view path, std::span<const unsigned char> bytes);

// Writes bytes to a fresh file beside path and renames it over path: a link or a file that
// stood there is replaced, never written through; readers see the old file or the new one.
bool ReplaceWithNewFile(std::string_view path, std::span<const unsigned char> bytes, unsigned mode);

// A new empty file in directory named prefix + six random characters + suffix, mode 0644;
// its GBK path ("directory/name"), or empty when none can be made.
std::string CreateUniqueFile(std::string_view directory, std::string_view prefix,
                             std::string_view suffix);

// Creates an empty regular file where nothing is; true also when an empty regular file stands
// there already. Never follows a link.
bool CreateEmptyFile(std::string_view path);

// Renames from over to; a link at to is replaced, not followed.
bool RenameFile(std::string_view from, std::string_view to);

// Whether a new file can be created (and removed again) in directory, as the running user.
bool CanCreateFilesIn(std::string_view directory);

// The one lock of this process on a folder: exclusive between processes through flock on a lock
// file in it (which the kernel lets go when a process dies), and between this process's threads.
// Nested use on one thread is free. A folder where no lock file can be made is locked between
// this process's threads only. The lock file goes when the lock is let go.
class FolderLock {
  public:
    explicit FolderLock(std::string_view directory);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    bool outermost_ = false;
};
// The lock file's bare name.
const char* FolderLockName();
bool MakeDirectories(std::string_view path);

std::string GetCurrentDirectory();  // empty when it cannot be read
bool SetCurrentDirectory(std::string_view path);

// Full path of the running program, empty when unknown; exact, when given, says whether the GBK
// text holds every character of it (else it names some other path).
std::string ExecutablePath(bool* exact = nullptr);

}  // namespace mojing::platform
