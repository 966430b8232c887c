#include "app/headless_run.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/host_system.h"
#include "batch/book_export.h"
#include "batch/console_window.h"
#include "batch/name_lists.h"
#include "batch/program_folder.h"
#include "batch/sources.h"
#include "batch/user_folders.h"
#include "demo/demo_site.h"
#include "platform/file_system.h"
#include "text/code_page_conversion.h"

namespace mojing {

void SayToStandardError(const std::string& utf8) {
    std::fprintf(stderr, "mojing-shuxia: %s\n", utf8.c_str());
    std::fflush(stderr);
}

bool SetUpProgramFolder() {
    bool exact = true;
    const std::string executable = platform::ExecutablePath(&exact);
    const std::size_t slash = FinalSeparator(executable);
    if (slash == std::string::npos) {
        // Nowhere better to go: the folder we were started in stays, and the audit looks there.
        SetProgramDirectory(platform::GetCurrentDirectory());
        return true;
    }
    // A folder GBK cannot name would come out as another one ("x/?" for "x/😀"); the program
    // never works anywhere but where it was meant to.
    if (!exact) return false;
    // An installed program cannot write beside itself; its user's download folder serves then.
    const std::string folder =
        ProgramFolderFor(slash == 0 ? std::string("/") : executable.substr(0, slash));
    platform::SetCurrentDirectory(folder);
    SetProgramDirectory(folder);
    return true;
}

namespace {

// The demo's folder with a fresh list in it; empty, after saying why, when it cannot be had.
std::string PreparedDemoFolder() {
    std::string folder = DemoFolder();
    if (folder.empty() || !demo::PrepareDemoFolder(folder)) {
        SayToStandardError("the demo folder " + GbkToUtf8(folder) + " cannot be prepared");
        return {};
    }
    return folder;
}

// The demo's site, with the demo's sources.json in folder pointing at it.
bool StartDemoSite(std::optional<demo::DemoSite>& site, const std::string& folder) {
    try {
        site.emplace();
        if (!demo::WriteDemoSources(folder, site->Host())) {
            SayToStandardError("the demo's sources.json cannot be written into " +
                               GbkToUtf8(folder));
            return false;
        }
        return true;
    } catch (const std::runtime_error& error) {
        SayToStandardError(std::string("the demo site cannot start: ") + error.what());
        return false;
    }
}

// Whether the GBK text the program works in can name this UTF-8 path at all; a path it cannot
// hold would come back as another one, with '?' in its place.
bool GbkCanName(const std::string& utf8) { return GbkToUtf8(Utf8ToGbk(utf8)) == utf8; }

std::string AbsoluteGbkPath(const std::string& utf8) {
    const std::string gbk = Utf8ToGbk(utf8);
    return IsAbsolutePath(gbk) ? gbk : platform::GetCurrentDirectory() + "/" + gbk;
}

// The sources a run in folder reads: the file given, else the one found for the folder. Says
// what is wrong with them, one line each, and gives nothing when anything is.
std::optional<std::vector<Source>> SoundSources(const std::optional<std::string>& givenFile,
                                                const std::string& folder) {
    const LoadedSources loaded = AllSources(givenFile ? *givenFile : FindSourcesFile(folder));
    for (const std::string& problem : loaded.problems) SayToStandardError(GbkToUtf8(problem));
    if (!loaded.problems.empty()) return std::nullopt;
    return loaded.sources;
}

// The sources that --source names: the built-in one by default, every one for "all".
std::optional<std::vector<Source>> ChosenSources(const std::string& nameUtf8,
                                                 std::vector<Source> all) {
    if (nameUtf8.empty()) return std::vector<Source>{all.front()};
    if (nameUtf8 == "all") return all;
    const std::string name = Utf8ToGbk(nameUtf8);
    std::string names;
    for (Source& source : all) {
        if (source.name == name) return std::vector<Source>{std::move(source)};
        names += (names.empty() ? "" : ", ") + GbkToUtf8(source.name);
    }
    SayToStandardError("no source is named " + nameUtf8 + "; the sources are: " + names +
                       " (or all)");
    return std::nullopt;
}

int ListSources(const CommandLine& line) {
    std::optional<std::string> file;
    if (!line.sourcesFile.empty()) file = AbsoluteGbkPath(line.sourcesFile);
    const std::string folder =
        line.dir.empty() ? platform::GetCurrentDirectory() : AbsoluteGbkPath(line.dir);
    const std::optional<std::vector<Source>> sources = SoundSources(file, folder);
    if (!sources) return 2;
    for (const Source& source : *sources) std::printf("%s\n", GbkToUtf8(source.name).c_str());
    std::fflush(stdout);
    return 0;
}

int RunHeadless(const CommandLine& line) {
    std::optional<demo::DemoSite> site;
    std::string folder;
    std::string list;
    std::optional<std::string> proxy;
    if (line.proxy) proxy = Utf8ToGbk(*line.proxy);
    std::optional<std::string> sourcesFile;
    std::string report;
    if (!line.sourcesFile.empty()) sourcesFile = AbsoluteGbkPath(line.sourcesFile);
    if (!line.report.empty()) {
        if (!GbkCanName(line.report)) {
            SayToStandardError("--report: cannot write " + line.report +
                               ": GBK cannot hold every character of its name");
            return 2;
        }
        report = AbsoluteGbkPath(line.report);
    }
    if (line.demo) {
        folder = PreparedDemoFolder();
        if (folder.empty()) return 1;
        if (!StartDemoSite(site, folder)) return 1;
        if (proxy && proxy->empty()) proxy = site->Host();
    } else {
        // The working folder counts where a path is taken relative to it.
        std::vector<std::string> paths{line.list, line.dir};
        if (line.dir.empty() || !IsAbsolutePath(line.dir) ||
            (!line.list.empty() && !IsAbsolutePath(line.list))) {
            paths.push_back(CurrentFolderAsTyped());
        }
        for (const std::string& path : paths) {
            if (!GbkCanName(path)) {
                SayToStandardError("cannot work with " + path +
                                   ": GBK cannot hold every character of its name");
                return 2;
            }
        }
        if (!line.list.empty()) list = AbsoluteGbkPath(line.list);
        folder = line.dir.empty() ? platform::GetCurrentDirectory() : AbsoluteGbkPath(line.dir);
    }
    if (!platform::SetCurrentDirectory(folder)) {
        SayToStandardError("cannot work in " + GbkToUtf8(folder));
        return 2;
    }
    if (list.empty()) list = folder + "/" + std::string(kDefaultListName);
    const std::string shownList = GbkToUtf8(list);
    // With --retry-failed the titles come from the failure list; no list is read.
    if (!line.retryFailed) {
        const PathKind kind = KindOfPath(list);
        if (kind == PathKind::Missing) {
            SayToStandardError("no list of titles at " + shownList +
                               " (give one: --batch LIST; see --help)");
            return 2;
        }
        if (kind != PathKind::Regular) {
            SayToStandardError(shownList +
                               " is no regular file (a FIFO or a device cannot be a list)");
            return 2;
        }
    }
    if (!platform::CanCreateFilesIn(folder)) {
        SayToStandardError("cannot create files in " + GbkToUtf8(folder) +
                           " (the books and the failure list go there)");
        return 2;
    }
    std::optional<std::vector<Source>> sources = SoundSources(sourcesFile, folder);
    if (!sources) return 2;
    sources = ChosenSources(line.source, std::move(*sources));
    if (!sources) return 2;
    ConsoleBatchSettings settings;
    settings.sources = std::move(*sources);
    if (line.maxSize) settings.limits.maxBytes = *line.maxSize;
    if (line.maxTime) settings.limits.maxTime = std::chrono::duration<double>(*line.maxTime);
    settings.exports = {line.epub, line.utf8};
    settings.skipExisting = line.skipExisting;
    settings.retryFailed = line.retryFailed;
    settings.report = report;
    if (line.searchInterval) {
        settings.searchInterval = std::chrono::duration<double>(*line.searchInterval);
    }
    settings.retries = line.retries;
    settings.jobs = line.jobs;
    settings.progress = StandardErrorIsTerminal();
    return RunConsoleBatch(folder, list, proxy, stdout, stderr, settings);
}

}  // namespace

std::optional<int> RunWithoutWindow(const CommandLine& line) {
    if ((line.epub || line.utf8) && !BookExportsAvailable())
        return ConvertBooks({}, {}, stdout, stderr);
    if (line.batch) return RunHeadless(line);
    if (line.listSources) return ListSources(line);
    if (line.epub || line.utf8)
        return ConvertBooks(line.books, {line.epub, line.utf8}, stdout, stderr);
    return std::nullopt;
}

std::optional<std::string> StartDemoForWindow() {
    const std::string folder = PreparedDemoFolder();
    if (folder.empty()) return std::nullopt;
    // It serves until the process ends, which never runs destructors.
    static std::optional<demo::DemoSite> site;
    if (!StartDemoSite(site, folder)) return std::nullopt;
    platform::SetCurrentDirectory(folder);
    SetProgramDirectory(folder);
    return site->Host();
}

}  // namespace mojing
