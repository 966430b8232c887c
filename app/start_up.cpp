#include "app/start_up.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>
#include <QtGlobal>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "app/command_line.h"
#include "app/display_check.h"
#include "app/exit_program.h"
#include "app/gbk_text.h"
#include "app/main_window.h"
#include "app/program_icon.h"
#include "batch/book_export.h"
#include "batch/console_window.h"
#include "batch/downloader.h"
#include "batch/name_lists.h"
#include "batch/program_folder.h"
#include "batch/sources.h"
#include "batch/user_folders.h"
#include "batch/window_interface.h"
#include "demo/demo_site.h"
#include "platform/file_system.h"
#include "text/code_page_conversion.h"

namespace mojing {
namespace {

[[noreturn]] void FailStartUp(const std::string& reason) {
    std::fprintf(stderr, "墨鲸书匣: the main window cannot be created: %s\n", reason.c_str());
    std::fflush(stderr);
    ExitProgram(-1);
}

QtMessageHandler previousMessageHandler = nullptr;

// Qt aborts when no platform plugin can be loaded; the program ends with its own code instead.
void FatalAtStartUp(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) FailStartUp(message.trimmed().toStdString());
    if (previousMessageHandler != nullptr) {
        previousMessageHandler(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n",
                     qFormatLogMessage(type, context, message).toLocal8Bit().constData());
    }
}

}  // namespace

bool InstallQtTranslations(const QLocale& locale) {
    static std::unique_ptr<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return false;
    }
    QCoreApplication::installTranslator(translator.get());
    installed = std::move(translator);
    return true;
}

bool SetUpProgramFolder() {
    bool exact = true;
    const std::string executable = platform::ExecutablePath(&exact);
    const std::size_t slash = executable.rfind('/');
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

void SayToStandardError(const std::string& utf8) {
    std::fprintf(stderr, "mojing-shuxia: %s\n", utf8.c_str());
    std::fflush(stderr);
}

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
    return gbk.starts_with('/') ? gbk : platform::GetCurrentDirectory() + "/" + gbk;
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
        std::error_code error;
        std::vector<std::string> paths{line.list, line.dir};
        if (line.dir.empty() || !line.dir.starts_with('/') ||
            (!line.list.empty() && !line.list.starts_with('/'))) {
            paths.push_back(std::filesystem::current_path(error).string());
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
    struct stat status {};
    const std::string nativeList = GbkToUtf8(list);
    // With --retry-failed the titles come from the failure list; no list is read.
    if (!line.retryFailed) {
        if (stat(nativeList.c_str(), &status) != 0) {
            SayToStandardError("no list of titles at " + nativeList +
                               " (give one: --batch LIST; see --help)");
            return 2;
        }
        if (!S_ISREG(status.st_mode)) {
            SayToStandardError(nativeList +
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
    settings.progress = isatty(STDERR_FILENO) == 1;
    return RunConsoleBatch(folder, list, proxy, stdout, stderr, settings);
}

int RunWindow(int argc, char** argv, const std::optional<std::string>& proxyText,
              bool folderUsable = true) {
    CreateNameLists();
    RegisterExitRoutine(&ReleaseNameLists);

    const std::string problem = WindowSystemProblem();
    if (!problem.empty()) FailStartUp(problem);

    // Qt sees none of the program's arguments.
    static char programName[] = "mojing-shuxia";
    static char* qtArgv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : programName, nullptr};
    static int qtArgc = 1;

    previousMessageHandler = qInstallMessageHandler(&FatalAtStartUp);
    QApplication application(qtArgc, qtArgv);
    qInstallMessageHandler(previousMessageHandler);

    InstallQtTranslations(QLocale::system());
    QApplication::setApplicationName(QStringLiteral("墨鲸书匣"));
    QApplication::setApplicationVersion(QStringLiteral(MOJING_VERSION));
    QApplication::setWindowIcon(ProgramIcon());
    // Only the exit operation ends the program: a box closed while the window is hidden must not.
    QApplication::setQuitOnLastWindowClosed(false);

    if (!folderUsable) {
        const QString problem =
            QStringLiteral("cannot work in %1: GBK cannot hold every character of its name")
                .arg(QCoreApplication::applicationDirPath());
        SayToStandardError(problem.toStdString());
        QMessageBox::critical(nullptr, QStringLiteral("墨鲸书匣"), problem);
        return 2;
    }
    MainWindow window;
    if (proxyText) window.SetText(EditBox::编辑框3, FromGbk(*proxyText));
    // The sound sources join 组合框1; what is wrong with the others is said once the window is up.
    LoadedSources sources = AllSources(FindSourcesFile(platform::GetCurrentDirectory()));
    window.SetSources(std::move(sources.sources));
    window.show();
    QTimer notice;
    if (!sources.problems.empty()) {
        std::string text;
        for (const std::string& problem : sources.problems) {
            text += (text.empty() ? "" : "\n") + problem;
        }
        notice.setSingleShot(true);
        QObject::connect(&notice, &QTimer::timeout, &window,
                         [&window, shown = FromGbk(text)] { window.ShowInformation(shown); });
        notice.start(0);
    }
    QApplication::exec();
    return 0;
}

}  // namespace

int StartUp(int argc, char** argv) {
    if (argc <= 1) {
        const bool folderUsable = SetUpProgramFolder();
        return RunWindow(argc, argv, std::nullopt, folderUsable);
    }
    const auto parsed = ParseCommandLine(argc, argv);
    if (const int* code = std::get_if<int>(&parsed)) return *code;
    const CommandLine& line = std::get<CommandLine>(parsed);
    if ((line.epub || line.utf8) && !BookExportsAvailable())
        return ConvertBooks({}, {}, stdout, stderr);
    if (line.batch) return RunHeadless(line);
    if (line.listSources) return ListSources(line);
    if (line.epub || line.utf8)
        return ConvertBooks(line.books, {line.epub, line.utf8}, stdout, stderr);

    // The demo in the window: its folder, and its site, which also serves as the proxy.
    const std::string folder = PreparedDemoFolder();
    if (folder.empty()) return 1;
    // It serves until the process ends, which never runs destructors.
    static std::optional<demo::DemoSite> site;
    if (!StartDemoSite(site, folder)) return 1;
    platform::SetCurrentDirectory(folder);
    SetProgramDirectory(folder);
    return RunWindow(argc, argv, site->Host());
}

}  // namespace mojing
