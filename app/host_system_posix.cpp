/*
 * Implements the host calls for POSIX: arguments are the bytes as given, standard handles need no
 * preparing, and only '/' starts or separates a path. KindOfPath turns the program's GBK path into
 * UTF-8 before calling stat, while KindOfTypedPath uses the typed path as it is.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "app/host_system.h"
#include "text/code_page_conversion.h"

namespace mojing {

const char* const kDemoFolderShown = "$XDG_CACHE_HOME/mojing-shuxia/demo";
const char* const kConfigFolderShown = "$XDG_CONFIG_HOME/mojing-shuxia";
const char* const kPathSeparator = "/";

std::vector<std::string> ArgumentsAsTyped(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void PrepareStandardHandles(bool /*mayOpenConsole*/) {}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool IsAbsolutePath(std::string_view path) { return path.starts_with('/'); }

std::size_t FinalSeparator(std::string_view path) { return path.rfind('/'); }

PathKind KindOfPath(std::string_view path) {
    struct stat status {};
    // stat follows links, so a link to a regular file counts as Regular.
    if (stat(GbkToUtf8(path).c_str(), &status) != 0) return PathKind::Missing;
    return S_ISREG(status.st_mode) ? PathKind::Regular : PathKind::Other;
}

TypedPathKind KindOfTypedPath(const std::string& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // With the error_code overload a failed lookup does not throw; its status counts as not
    // existing, so the result is Missing.
    if (!std::filesystem::exists(status)) return TypedPathKind::Missing;
    return std::filesystem::is_directory(status) ? TypedPathKind::Directory : TypedPathKind::Other;
}

std::string CurrentFolderAsTyped() {
    std::error_code error;
    // On failure current_path returns an empty path, so the result is the empty string.
    return std::filesystem::current_path(error).string();
}

void TellTheUser(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

}  // namespace mojing
