#include "batch/audit.h"

#include <mutex>

#include "batch/name_lists.h"
#include "batch/program_folder.h"
#include "platform/file_system.h"
#include "text/code_page_conversion.h"
#include "text/file_finder.h"

namespace mojing {
namespace {

std::mutex failureListMutex;

}  // namespace

const std::string& FailureListName() {
    static const std::string name = Utf8ToGbk("【下载失败的小说】.txt");
    return name;
}

void RecordFailure(std::string_view name) {
    std::string line(name);
    line += "\r\n";
    // Lines of two processes, or two threads, never interleave.
    const platform::FolderLock folder(ProgramDirectory());
    std::lock_guard lock(failureListMutex);
    platform::AppendToFile(ProgramDirectory() + "/" + FailureListName(), line);
}

void AuditDownloads() {
    // Two audits, of this process or another in the same folder, never overlap, nor does an
    // audit overlap a book being put in place.
    const platform::FolderLock lock(ProgramDirectory());
    NameList& found = FoundFiles();
    FindFiles(ProgramDirectory(), "*.txt", found, false);
    // Sized and deleted by bare name, that is in the working folder; the working folder stays the
    // program's folder for the whole run.
    for (std::size_t remaining = found.Count(); remaining > 0; --remaining) {
        const std::string name = found.Item(1);
        if (!name.empty() && platform::FileSize(name) == 0) {
            platform::DeleteFile(name);
            RecordFailure(name);
        }
        RemoveHead(found);
    }
}

}  // namespace mojing
