/*
 * Works out the user's download, demo and configuration folders as GBK paths. Each first asks
 * platform::SystemKnownFolders, then uses absolute XDG variables, then falls back to defaults
 * under HOME. Relative or unset environment values are ignored, and an empty result means the
 * folder cannot be told. ProgramFolderFor builds on UserDownloadFolder to choose where the program
 * keeps its files.
 */
#include "batch/user_folders.h"

#include <cstdlib>

#include "batch/program_folder.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "text/code_page_conversion.h"

namespace mojing {
namespace {

// Environment values are UTF-8; only absolute ones count, as the XDG base directories say.
std::string AbsoluteFromEnvironment(const char* variable) {
    const char* value = std::getenv(variable);
    // Unset and relative values both give empty, which every caller treats as not known.
    if (value == nullptr || value[0] != '/') return {};
    return Utf8ToGbk(value);
}

std::string Home() { return AbsoluteFromEnvironment("HOME"); }

// XDG_DOWNLOAD_DIR="$HOME/Downloads" or an absolute path, in double quotes, one per line.
std::string DownloadFolderFromUserDirs(const std::string& home) {
    std::string config = AbsoluteFromEnvironment("XDG_CONFIG_HOME");
    if (config.empty() && !home.empty()) config = home + "/.config";
    if (config.empty()) return {};
    const std::string text = Utf8ToGbk(platform::ReadWholeFile(config + "/user-dirs.dirs"));
    constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=\"";
    std::size_t start = 0;
    // The file is split on '\n'; a last line without a line end still counts.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        // After the last line, start passes the text's size, which ends the loop.
        start = end + 1;
        if (!line.starts_with(kKey)) continue;
        line.remove_prefix(kKey.size());
        const std::size_t quote = line.find('"');
        if (quote == std::string_view::npos) continue;
        line = line.substr(0, quote);
        if (line.starts_with("$HOME")) {
            // With HOME unknown, a $HOME line is skipped rather than accepted, so a later absolute
            // line can still win.
            if (home.empty()) continue;
            // With home /home/a, "$HOME/Downloads" becomes /home/a/Downloads; the 5 characters
            // dropped are "$HOME".
            return home + std::string(line.substr(5));
        }
        // A relative path in the file is ignored, and the first usable line wins.
        if (line.starts_with('/')) return std::string(line);
    }
    return {};
}

}  // namespace

std::string UserDownloadFolder() {
    // Where the system names the folder itself, its name counts.
    if (std::string known = platform::SystemKnownFolders().downloads; !known.empty()) return known;
    std::string folder = AbsoluteFromEnvironment("XDG_DOWNLOAD_DIR");
    const std::string home = Home();
    if (folder.empty()) folder = DownloadFolderFromUserDirs(home);
    // The last resort, ~/Downloads, is not checked for existence.
    if (folder.empty() && !home.empty()) folder = home + "/Downloads";
    // Trims a trailing '/', as from XDG_DOWNLOAD_DIR=/data/dl/.
    return WithoutFinalSlash(folder);
}

std::string DemoFolder() {
    if (const std::string known = platform::SystemKnownFolders().localData; !known.empty()) {
        return known + "/mojing-shuxia/demo";
    }
    std::string cache = AbsoluteFromEnvironment("XDG_CACHE_HOME");
    if (cache.empty()) {
        const std::string home = Home();
        if (home.empty()) return {};
        cache = home + "/.cache";
    }
    return WithoutFinalSlash(cache) + "/mojing-shuxia/demo";
}

std::string ConfigFolder() {
    if (const std::string known = platform::SystemKnownFolders().roamingData; !known.empty()) {
        return known + "/mojing-shuxia";
    }
    std::string config = AbsoluteFromEnvironment("XDG_CONFIG_HOME");
    if (config.empty()) {
        const std::string home = Home();
        if (home.empty()) return {};
        config = home + "/.config";
    }
    return WithoutFinalSlash(config) + "/mojing-shuxia";
}

std::string ProgramFolderFor(std::string_view executableFolder) {
    // A writable executable folder wins, so a portable copy keeps its files beside itself.
    if (platform::IsWritableDirectory(executableFolder)) return std::string(executableFolder);
    const std::string downloads = UserDownloadFolder();
    if (downloads.empty()) return std::string(executableFolder);
    // The folder's name is converted because every path here is GBK.
    std::string folder = downloads + "/" + Utf8ToGbk("墨鲸书匣");
    // When the folder cannot be made, the executable's folder is returned even though it was found
    // not writable.
    if (!platform::MakeDirectories(folder)) return std::string(executableFolder);
    return folder;
}

}  // namespace mojing
