/*
 * Decides from the arguments whether to end with a code or open the Qt window, then builds the
 * application, loads translations and runs the event loop. RunWindow fails with -1 through
 * FailStartUp when the window system or Qt's platform cannot be used, and returns 2 after a box
 * when the program's folder is unusable. Problems found while filling the window are queued to
 * appear once the loop is running.
 */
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
#include <string>
#include <variant>

#include "app/display_check.h"
#include "app/exit_program.h"
#include "app/gbk_text.h"
#include "app/headless_run.h"
#include "app/main_window.h"
#include "app/program_icon.h"
#include "app/window_flow.h"

namespace mojing {
namespace {

// Writes the reason to standard error, flushed at once, then ends the program with -1; it never
// returns.
[[noreturn]] void FailStartUp(const std::string& reason) {
    std::fprintf(stderr, "墨鲸书匣: the main window cannot be created: %s\n", reason.c_str());
    std::fflush(stderr);
    ExitProgram(-1);
}

// The handler that FatalAtStartUp replaced, so non-fatal messages still reach it; null means Qt
// had none and the message is printed here.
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
    // Static so the translator outlives each call; it is removed before the new load, so a failed
    // load leaves none installed.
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

int RunWindow(int argc, char** argv, const WindowRequest& request) {
    PrepareNameLists();

    const std::string problem = WindowSystemProblem();
    if (!problem.empty()) FailStartUp(problem);

    // Qt sees none of the program's arguments.
    static char programName[] = "mojing-shuxia";
    // Static because QApplication keeps the argument count and array it is given for its whole
    // lifetime; a missing argv[0] falls back to programName.
    static char* qtArgv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : programName, nullptr};
    static int qtArgc = 1;

    // The handler is only in place while QApplication is built, which is when the platform plugin
    // is loaded.
    previousMessageHandler = qInstallMessageHandler(&FatalAtStartUp);
    QApplication application(qtArgc, qtArgv);
    qInstallMessageHandler(previousMessageHandler);

    InstallQtTranslations(QLocale::system());
    QApplication::setApplicationName(QStringLiteral("墨鲸书匣"));
    QApplication::setApplicationVersion(QStringLiteral(MOJING_VERSION));
    QApplication::setWindowIcon(ProgramIcon());
    // Only the exit operation ends the program: a box closed while the window is hidden must not.
    QApplication::setQuitOnLastWindowClosed(false);

    if (!request.folderUsable) {
        const std::string problem =
            UnusableFolderText(QCoreApplication::applicationDirPath().toStdString());
        SayToStandardError(problem);
        QMessageBox::critical(nullptr, QStringLiteral("墨鲸书匣"), QString::fromStdString(problem));
        return 2;
    }
    MainWindow window;
    const std::string notice = window.FillAtStartUp(request.proxy);
    window.show();
    // A zero-delay single shot fires only once exec runs, so the notice box appears after the
    // window is shown.
    QTimer noticeTimer;
    if (!notice.empty()) {
        noticeTimer.setSingleShot(true);
        QObject::connect(&noticeTimer, &QTimer::timeout, &window,
                         [&window, shown = FromGbk(notice)] { window.ShowInformation(shown); });
        noticeTimer.start(0);
    }
    QApplication::exec();
    return 0;
}

}  // namespace

int StartUp(int argc, char** argv) {
    const auto decided = DecideStartUp(argc, argv);
    // An int means the command line, or a run without the window, already settled the exit code.
    if (const int* code = std::get_if<int>(&decided)) return *code;
    return RunWindow(argc, argv, std::get<WindowRequest>(decided));
}

}  // namespace mojing
