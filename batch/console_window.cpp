#include "batch/console_window.h"

#include "batch/audit.h"
#include "batch/batch_run.h"
#include "batch/downloader.h"
#include "batch/name_lists.h"
#include "batch/program_folder.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "text/code_page_conversion.h"

namespace mojing {

ConsoleWindow::ConsoleWindow(std::size_t titles, std::FILE* out, std::FILE* err)
    : titles_(titles), out_(out), err_(err) {}

std::string ConsoleWindow::GetText(EditBox box) { return boxes_[box]; }

void ConsoleWindow::SetText(EditBox box, std::string_view text) {
    boxes_[box] = text;
    if (box == EditBox::编辑框1) {
        ++position_;
        titleOpen_ = true;
        Print(out_, "[" + std::to_string(position_) + "/" + std::to_string(titles_) + "] " +
                        std::string(text));
    } else if (box == EditBox::编辑框2) {
        Print(out_, Utf8ToGbk("  地址：") + std::string(text));
        if (!foundBy_.empty()) Print(out_, Utf8ToGbk("  来源：") + foundBy_);
        foundBy_.clear();
    }
}

void ConsoleWindow::SetButtonEnabled(BatchButton, bool) {}

void ConsoleWindow::SetStatusText(int, std::string_view) {}

void ConsoleWindow::ShowMessage(std::string_view text, std::string_view caption) {
    Print(err_, std::string(caption) + std::string(text));
}

void ConsoleWindow::SearchDone(const LookupOutcome& outcome) {
    foundBy_ = outcome.Found() ? outcome.source : std::string();
}

void ConsoleWindow::TitleDone(const DownloadOutcome& outcome) {
    if (!titleOpen_) return;
    titleOpen_ = false;
    const std::string title = boxes_[EditBox::编辑框1];
    if (outcome.saved) {
        ++saved_;
        Print(out_, Utf8ToGbk("  已保存：") + title + ".txt (" + std::to_string(outcome.bytes) +
                        Utf8ToGbk(" 字节)"));
        ExportSavedBook(title, exports_, out_, err_);
    } else {
        ++failed_;
        Print(out_, Utf8ToGbk("  失败：") + title);
    }
}

void ConsoleWindow::TitleLeftOut(const std::string& utf8Title, const std::string& why) {
    ++failed_;
    PrintUtf8(err_, "mojing-shuxia: " + utf8Title + ": " + why);
}

void ConsoleWindow::Print(std::FILE*& stream, const std::string& gbkLine) {
    PrintUtf8(stream, GbkToUtf8(gbkLine));
}

void ConsoleWindow::PrintUtf8(std::FILE*& stream, const std::string& line) {
    if (stream == nullptr) return;
    const std::string text = line + "\n";
    if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() ||
        std::fflush(stream) != 0) {
        stream = nullptr;
    }
}

int RunConsoleBatch(std::string_view folder, std::string_view listPath,
                    const std::optional<std::string>& proxy, std::FILE* out, std::FILE* err,
                    const std::vector<Source>& sources, const DownloaderLimits& limits,
                    const BookExports& exports) {
    platform::WatchInterrupts();
    platform::SetCurrentDirectory(folder);
    SetProgramDirectory(folder);
    CreateNameLists();
    const ListReading reading = LoadConsoleNameList(listPath);
    const std::string listName = GbkToUtf8(listPath);
    for (const std::string& note : reading.notes) {
        const std::string line = "mojing-shuxia: " + listName + ": " + note + "\n";
        std::fwrite(line.data(), 1, line.size(), err);
    }
    std::fflush(err);

    ConsoleWindow window(PendingNames().Count(), out, err);
    for (const std::string& title : reading.unholdable) {
        window.TitleLeftOut(title,
                            "GBK cannot hold this title; it counts as failed and cannot enter "
                            "the failure list");
    }
    if (proxy) window.SetText(EditBox::编辑框3, *proxy);
    window.ExportAfterSaving(exports);
    BatchSettings settings;
    settings.limits = limits;
    settings.titleDone = [&window](const DownloadOutcome& outcome) { window.TitleDone(outcome); };
    if (PendingNames().Count() > 0 || reading.unholdable.empty()) {
        RunBatch(proxy ? BatchMode::Proxy : BatchMode::Normal, window, sources, settings);
    }
    DeleteDownloader();
    ReleaseNameLists();
    if (const int signal = platform::InterruptSignal(); signal != 0) {
        const std::string line = "mojing-shuxia: interrupted by signal " + std::to_string(signal) +
                                 "; the titles after the one in progress were not tried\n";
        std::fwrite(line.data(), 1, line.size(), err);
        std::fflush(err);
        return 128 + signal;
    }

    const std::size_t titles = window.Saved() + window.Failed();
    if (titles == 0) return 1;
    std::string summary = Utf8ToGbk("完成：") + std::to_string(window.Saved()) + "/" +
                          std::to_string(titles) + Utf8ToGbk(" 本已保存");
    if (window.Failed() > 0) {
        summary += Utf8ToGbk("；失败的书名记在 ") + ProgramDirectory() + "/" + FailureListName();
    }
    const std::string line = GbkToUtf8(summary) + "\n";
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
    return window.Failed() == 0 ? 0 : 1;
}

}  // namespace mojing
