/*
 * Keeps the program's folder in one string behind a mutex, so any thread may read or set it.
 */
#include "batch/program_folder.h"

#include <mutex>
#include <utility>

namespace mojing {
namespace {

std::mutex folderMutex;
std::string& Folder() {
    static std::string folder;
    return folder;
}

}  // namespace

std::string ProgramDirectory() {
    std::lock_guard lock(folderMutex);
    return Folder();
}

void SetProgramDirectory(std::string_view directory) {
    // Trimmed before the lock is taken, so "/a/b//" is stored as "/a/b".
    std::string folder = WithoutFinalSlash(directory);
    std::lock_guard lock(folderMutex);
    Folder() = std::move(folder);
}

std::string WithoutFinalSlash(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return std::string(path);
}

}  // namespace mojing
