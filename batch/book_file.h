#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A title's book, TITLE.txt in the program's folder, and the files that must never become one.
namespace mojing {

// Whether TITLE.txt is a plain file name the folder lists back as the same GBK text, title not
// being "." or "..".
bool TitleNamesAFile(std::string_view title);

// Whether title may become TITLE.txt in the working folder: TitleNamesAFile, not a file the program
// keeps there (the name list in use, the default list, the failure list, a file registered with
// KeepOwnFile) and not a link or anything but a regular file where it stands already.
bool MayBecomeBookFile(std::string_view title);

// The name list now in use (GBK path), which no title may overwrite.
void SetListInUse(std::string_view path);
// Another file the program keeps (a report, a kept failure list), which no title may overwrite.
void KeepOwnFile(std::string_view path);

// A download's own file in the working folder, named so that no title and no audit can meet it
// (".mojing-shuxia-XXXXXX.part"); removed at the end of its scope unless it became the book.
class TemporaryDownload {
  public:
    TemporaryDownload();
    ~TemporaryDownload();
    TemporaryDownload(const TemporaryDownload&) = delete;
    TemporaryDownload& operator=(const TemporaryDownload&) = delete;

    bool Made() const { return !name_.empty(); }
    const std::string& Name() const { return name_; }  // GBK, relative to the working folder
    std::int64_t Size() const;
    // Renames it over book; false (and it stays temporary) when book is no longer a place for
    // it, or the rename failed.
    bool BecomeBook(const std::string& book);

  private:
    std::string name_;
};

// Removes every temporary download of this process still in place, for a program that ends
// with downloads running (their downloaders ended first).
void RemoveTemporaryDownloads();

}  // namespace mojing
