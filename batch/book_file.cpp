/*
 * Decides whether a title may be written as TITLE.txt in the working folder, and manages the files
 * that downloads write into before they are renamed into books. Two registries, each behind its
 * own mutex, back this. One is a vector of the program's own files: slot 0 holds the list in use,
 * and later slots hold files added by KeepOwnFile. The other is a set of live temporary names,
 * which RemoveTemporaryDownloads deletes. A TemporaryDownload adds its name when it is made and
 * removes it when it becomes a book or is destroyed.
 */
#include "batch/book_file.h"

#include <mutex>
#include <set>
#include <vector>

#include "batch/audit.h"
#include "batch/name_lists.h"
#include "batch/program_folder.h"
#include "platform/code_page.h"
#include "platform/file_system.h"

namespace mojing {
namespace {

// With this prefix and suffix, IsOwnFile refuses every temporary name, so no title can write its
// book over a running download.
constexpr const char* kTemporaryPrefix = ".mojing-shuxia-";
constexpr const char* kTemporarySuffix = ".part";

std::mutex ownFilesMutex;
std::vector<std::string>& OwnFiles() {
    static std::vector<std::string> files;
    return files;
}

std::mutex temporaryMutex;
std::set<std::string>& LiveTemporaries() {
    static std::set<std::string> names;
    return names;
}

std::string BareName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The fixed names are checked without the lock. Each registered file then matches in one of three
// ways: by its bare name when it was stored without a slash, by its program-folder or "./" path,
// or by being the same file on disk.
bool IsOwnFile(const std::string& book) {
    if (book == kDefaultListName || book == FailureListName() || book == "wget.exe" ||
        book == ".hidden" || book == platform::FolderLockName() ||
        (book.starts_with(kTemporaryPrefix) && book.ends_with(kTemporarySuffix))) {
        return true;
    }
    const std::string inFolder = ProgramDirectory() + "/" + book;
    const std::lock_guard lock(ownFilesMutex);
    for (const std::string& own : OwnFiles()) {
        // The same name in the program's folder, or the same file under another name.
        const bool relative = own.find('/') == std::string::npos;
        if ((relative && own == book) || own == inFolder || own == "./" + book ||
            platform::IsSameFile(own, book)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool TitleNamesAFile(std::string_view title) {
    if (title == "." || title == "..") return false;
    const std::string book = std::string(title) + ".txt";
    // Bytes that are no GBK text would name a file with U+FFFD in their place, which the audit,
    // listing the folder back in GBK, could never find again.
    return platform::IsPlainFileName(book) &&
           platform::NativeToAnsi(platform::AnsiToNative(book)) == book;
}

bool MayBecomeBookFile(std::string_view title) {
    if (!TitleNamesAFile(title)) return false;
    const std::string book = std::string(title) + ".txt";
    if (IsOwnFile(book)) return false;
    return platform::KindOfEntry(book) != platform::FileKind::Other;
}

void SetListInUse(std::string_view path) {
    const std::lock_guard lock(ownFilesMutex);
    auto& files = OwnFiles();
    // Slot 0 is kept for the list in use, so this call replaces a placeholder and never a file
    // added by KeepOwnFile.
    if (files.empty()) files.emplace_back();
    files.front() = path;
}

void KeepOwnFile(std::string_view path) {
    const std::lock_guard lock(ownFilesMutex);
    auto& files = OwnFiles();
    // Reserves slot 0 first, so that a later SetListInUse cannot overwrite this file.
    if (files.empty()) files.emplace_back();
    files.emplace_back(path);
}

TemporaryDownload::TemporaryDownload()
    : name_(BareName(platform::CreateUniqueFile(".", kTemporaryPrefix, kTemporarySuffix))) {
    const std::lock_guard lock(temporaryMutex);
    if (Made()) LiveTemporaries().insert(name_);
}

TemporaryDownload::~TemporaryDownload() {
    if (!Made()) return;
    const std::lock_guard lock(temporaryMutex);
    platform::DeleteFile(name_);
    LiveTemporaries().erase(name_);
}

std::int64_t TemporaryDownload::Size() const { return Made() ? platform::FileSize(name_) : -1; }

// Fails when book has meanwhile become something other than a regular file or nothing. On success
// the cleared name stops the destructor from deleting the new book.
bool TemporaryDownload::BecomeBook(const std::string& book) {
    if (!Made() || platform::KindOfEntry(book) == platform::FileKind::Other ||
        !platform::RenameFile(name_, book)) {
        return false;
    }
    const std::lock_guard lock(temporaryMutex);
    LiveTemporaries().erase(name_);
    name_.clear();
    return true;
}

void RemoveTemporaryDownloads() {
    const std::lock_guard lock(temporaryMutex);
    for (const std::string& name : LiveTemporaries()) platform::DeleteFile(name);
    LiveTemporaries().clear();
}

}  // namespace mojing
