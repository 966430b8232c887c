#include "app/start_up.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>
#include <QtGlobal>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/command_line.h"
#include "app/display_check.h"
#include "app/exit_program.h"
#include "app/gbk_text.h"
#include "app/headless_run.h"
#include "app/main_window.h"
#include "app/program_icon.h"
#include "batch/downloader.h"
#include "batch/name_lists.h"
#include "batch/sources.h"
#include "batch/window_interface.h"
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

namespace {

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
    if (const std::optional<int> code = RunWithoutWindow(std::get<CommandLine>(parsed))) {
        return *code;
    }
    // The demo in the window, whose site also serves as the proxy.
    const std::optional<std::string> host = StartDemoForWindow();
    if (!host) return 1;
    return RunWindow(argc, argv, *host);
}

}  // namespace mojing
