#include "batch/console_window.h"

#include <atomic>
#include <cctype>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "batch/address_lookup.h"
#include "batch/audit.h"
#include "batch/book_file.h"
#include "batch/downloader.h"
#include "batch/name_lists.h"
#include "batch/program_folder.h"
#include "batch/progress_line.h"
#include "batch/title_report.h"
#include "batch/window_interface.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "text/code_page_conversion.h"
#include "text/regex_object.h"

namespace mojing {
namespace {

using Clock = std::chrono::steady_clock;

// The window for one title: its boxes, and the messages meant for the user.
class TitleWindow : public WindowInterface {
  public:
    TitleWindow(const std::string& title, const std::string& proxy) {
        boxes_[EditBox::编辑框1] = title;
        boxes_[EditBox::编辑框3] = proxy;
    }

    std::string GetText(EditBox box) override { return boxes_[box]; }
    void SetText(EditBox box, std::string_view text) override { boxes_[box] = text; }
    void SetButtonEnabled(BatchButton, bool) override {}
    void SetStatusText(int, std::string_view) override {}
    void ShowMessage(std::string_view text, std::string_view caption) override {
        messages.push_back(GbkToUtf8(std::string(caption) + std::string(text)));
    }

    std::vector<std::string> messages;  // UTF-8

  private:
    std::map<EditBox, std::string> boxes_;
};

// What one title gave: its result, and its lines for out and err (UTF-8, each with its end).
struct TitleBlock {
    TitleResult result;
    std::string out;
    std::string err;
};

// Everything a stream got, from its start.
std::string ReadBack(std::FILE* stream) {
    std::string text;
    if (stream == nullptr) return text;
    std::rewind(stream);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) {
        text.append(buffer, n);
    }
    return text;
}

// The run's terminal: blocks go to out whole, one at a time, with the progress line on err
// taken away while a block is written and drawn again after it.
class Console {
  public:
    Console(std::FILE* out, std::FILE* err, std::size_t total, bool progress)
        : out_(out), err_(err), total_(total), progress_(progress) {}

    void Note(const std::string& utf8Line) {
        std::lock_guard lock(mutex_);
        ClearProgress();
        Write(err_, "mojing-shuxia: " + utf8Line + "\n");
        DrawProgress();
    }

    void Finish(const TitleBlock& block) {
        std::lock_guard lock(mutex_);
        switch (block.result.status) {
            case TitleResult::Status::Saved:
                ++counts_.saved;
                break;
            case TitleResult::Status::Failed:
                ++counts_.failed;
                break;
            case TitleResult::Status::Skipped:
                ++counts_.skipped;
                break;
        }
        ClearProgress();
        Write(out_, block.out);
        Write(err_, block.err);
        DrawProgress();
    }

    // Counts a title that never entered the run (UTF-8) as failed.
    void LeftOut(const std::string& utf8Title, const std::string& why) {
        {
            std::lock_guard lock(mutex_);
            ++counts_.failed;
        }
        Note(utf8Title + ": " + why);
    }

    // Lets write use both streams, alone, with the progress line away.
    void WithStreams(const std::function<void(std::FILE*, std::FILE*)>& write) {
        std::lock_guard lock(mutex_);
        if (out_ == nullptr || err_ == nullptr) return;
        ClearProgress();
        write(out_, err_);
        DrawProgress();
    }

    void EndProgress() {
        std::lock_guard lock(mutex_);
        ClearProgress();
        progress_ = false;
    }

    ProgressCounts Counts() {
        std::lock_guard lock(mutex_);
        return counts_;
    }
    void Summary(const std::string& utf8Line) {
        std::lock_guard lock(mutex_);
        Write(out_, utf8Line + "\n");
    }

  private:
    // A stream that could not be written (a reader that went away) is written no more.
    static void Write(std::FILE*& stream, const std::string& text) {
        if (stream == nullptr || text.empty()) return;
        if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() ||
            std::fflush(stream) != 0) {
            stream = nullptr;
        }
    }
    void ClearProgress() {
        if (progress_ && drawn_) Write(err_, std::string(ProgressErase()));
        drawn_ = false;
    }
    void DrawProgress() {
        if (!progress_) return;
        ProgressCounts counts = counts_;
        counts.total = total_;
        Write(err_, "\r" + ProgressText(counts, Clock::now() - start_) +
                        std::string(ProgressEraseRest()));
        drawn_ = true;
    }

    std::mutex mutex_;
    std::FILE* out_;
    std::FILE* err_;
    const std::size_t total_;
    bool progress_;
    bool drawn_ = false;
    ProgressCounts counts_;
    const Clock::time_point start_ = Clock::now();
};

// Runs the batch's titles on up to settings.jobs threads.
class Run {
  public:
    Run(const std::vector<std::string>& titles, const std::optional<std::string>& proxy,
        const ConsoleBatchSettings& settings, TitleReport& report, Console& console)
        : titles_(titles),
          mode_(proxy ? BatchMode::Proxy : BatchMode::Normal),
          proxy_(proxy.value_or("")),
          settings_(settings),
          sources_(settings.sources.empty() ? std::vector{BuiltInSource()} : settings.sources),
          report_(report),
          console_(console) {}

    void Go() {
        const std::size_t wanted = std::min<std::size_t>(
            static_cast<std::size_t>(std::max(settings_.jobs, 1)), titles_.size());
        std::vector<std::thread> workers;
        for (std::size_t i = 1; i < wanted; ++i) {
            try {
                workers.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                break;  // fewer helpers; the work gets done all the same
            }
        }
        Work();
        for (std::thread& worker : workers) worker.join();
    }

    // Titles from the start of the list that were taken up; the rest were never begun.
    std::size_t Begun() const { return std::min(next_.load(), titles_.size()); }

  private:
    void Work() {
        RegexObject regex;
        for (;;) {
            if (platform::InterruptSignal() != 0) break;
            const std::size_t index = next_++;
            if (index >= titles_.size()) break;
            console_.Finish(DoTitle(index, regex));
        }
        regex.Destroy();
    }

    TitleBlock DoTitle(std::size_t index, RegexObject& regex) {
        const Clock::time_point start = Clock::now();
        const std::string& title = titles_[index];
        const std::string book = title + ".txt";
        TitleBlock block;
        TitleResult& result = block.result;
        result.title = title;
        std::string& out = block.out;
        out = "[" + std::to_string(index + 1) + "/" + std::to_string(titles_.size()) + "] " +
              GbkToUtf8(title) + "\n";

        const std::int64_t existing =
            settings_.skipExisting && MayBecomeBookFile(title) &&
                    platform::KindOfEntry(book) == platform::FileKind::Regular
                ? platform::FileSize(book)
                : 0;
        if (existing > 0) {
            result.status = TitleResult::Status::Skipped;
            result.bytes = existing;
            out += "  已有：" + GbkToUtf8(book) + " (" + std::to_string(result.bytes) +
                   " 字节)，跳过\n";
            result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
            report_.Write(result);
            return block;
        }

        TitleWindow window(title, proxy_);
        const LookupOutcome found =
            LookUpDownloadAddress(sources_, mode_, regex, window,
                                  SearchPacing{settings_.searchInterval, settings_.retries});
        result.source = found.source;
        DownloadOutcome downloaded;
        if (found.reason == FailureReason::Interrupted) {
            RecordFailure(book);
            downloaded.reason = FailureReason::Interrupted;
        } else {
            out += "  地址：" + GbkToUtf8(found.address) + "\n";
            if (found.Found()) {
                result.address = found.address;
                out += "  来源：" + GbkToUtf8(found.source) + "\n";
            }
            window.SetText(EditBox::编辑框2, found.address);
            // wget's messages stay with their title, whole, rather than run into another's.
            const std::string log =
                platform::CreateUniqueFile(ProgramDirectory(), ".mojing-shuxia-", ".log");
            downloaded = RunDownloader(mode_, window, settings_.limits, log);
            if (!log.empty()) {
                // What wget said matters where it failed; for a saved book it is only noise in a
                // log of hundreds of titles.
                if (!downloaded.saved) block.err += platform::ReadWholeFile(log);
                platform::DeleteFile(log);
            }
        }

        if (downloaded.saved) {
            result.status = TitleResult::Status::Saved;
            result.bytes = downloaded.bytes;
            out += "  已保存：" + GbkToUtf8(book) + " (" + std::to_string(downloaded.bytes) +
                   " 字节)\n";
            if (settings_.exports.Any()) {
                // The exports report on streams of their own, so that the block stays whole.
                std::FILE* exportOut = std::tmpfile();
                std::FILE* exportErr = std::tmpfile();
                if (exportOut != nullptr && exportErr != nullptr) {
                    ExportSavedBook(title, settings_.exports, exportOut, exportErr);
                    out += ReadBack(exportOut);
                    block.err += ReadBack(exportErr);
                } else {
                    // No temporary files: the report goes out at once, ahead of its block.
                    console_.WithStreams([&](std::FILE* realOut, std::FILE* realErr) {
                        ExportSavedBook(title, settings_.exports, realOut, realErr);
                    });
                }
                for (std::FILE* stream : {exportOut, exportErr}) {
                    if (stream != nullptr) std::fclose(stream);
                }
            }
        } else {
            result.status = TitleResult::Status::Failed;
            // The downloader's no-result is the search's: it knows better why.
            const bool searchFailed =
                !found.Found() && downloaded.reason == FailureReason::NoResult;
            result.reason = searchFailed ? found.reason : downloaded.reason;
            result.httpStatus = searchFailed ? found.httpStatus : downloaded.httpStatus;
            out += "  失败：" + GbkToUtf8(title) + " (" +
                   std::string(FailureReasonName(result.reason)) +
                   (result.httpStatus != 0 ? ", HTTP " + std::to_string(result.httpStatus) : "") +
                   ")\n";
        }
        for (const std::string& message : window.messages) {
            block.err += "mojing-shuxia: " + message + "\n";
        }
        result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        report_.Write(result);
        return block;
    }

    const std::vector<std::string>& titles_;
    const BatchMode mode_;
    const std::string proxy_;
    const ConsoleBatchSettings& settings_;
    const std::vector<Source> sources_;
    TitleReport& report_;
    Console& console_;
    std::atomic<std::size_t> next_{0};
};

void SayTo(std::FILE* err, const std::string& utf8Line) {
    const std::string line = "mojing-shuxia: " + utf8Line + "\n";
    std::fwrite(line.data(), 1, line.size(), err);
    std::fflush(err);
}

// Takes the failure list's titles and keeps the list as it was under its previous name, so that
// the run's failures make a fresh list. Nothing, having said why, when the list cannot be used.
std::optional<std::vector<std::string>> TakeFailureList(std::FILE* err) {
    const platform::FolderLock lock(ProgramDirectory());
    const std::string& list = FailureListName();
    const std::string shown = GbkToUtf8(ProgramDirectory() + "/" + list);
    switch (platform::KindOfEntry(list)) {
        case platform::FileKind::Missing:
            return std::vector<std::string>{};
        case platform::FileKind::Regular:
            break;
        default:
            SayTo(err, "--retry-failed: " + shown + " is no regular file");
            return std::nullopt;
    }
    const std::string text = platform::ReadWholeFile(list);
    if (text.empty() && platform::FileSize(list) != 0) {
        SayTo(err, "--retry-failed: cannot read " + shown);
        return std::nullopt;
    }
    if (!platform::RenameFile(list, PreviousFailureListName())) {
        SayTo(err, "--retry-failed: cannot keep " + shown + " as " +
                       GbkToUtf8(PreviousFailureListName()) + " before it is made anew");
        return std::nullopt;
    }
    return TitlesOfFailureList(text);
}

}  // namespace

const std::string& PreviousFailureListName() {
    static const std::string name = FailureListName() + ".bak";
    return name;
}

std::vector<std::string> TitlesOfFailureList(std::string_view text) {
    std::vector<std::string> titles;
    std::set<std::string> met;
    const NameList lines = SplitNameList(text);
    for (std::size_t i = 1; i <= lines.Count(); ++i) {
        std::string title = lines.Item(i);
        // The audit lists an empty "Book.TXT" as it found it. A '.' is never the second byte
        // of a GBK character, so the four bytes are the name's own.
        if (title.size() >= 4 && title[title.size() - 4] == '.' &&
            std::tolower(static_cast<unsigned char>(title[title.size() - 3])) == 't' &&
            std::tolower(static_cast<unsigned char>(title[title.size() - 2])) == 'x' &&
            std::tolower(static_cast<unsigned char>(title[title.size() - 1])) == 't') {
            title.resize(title.size() - 4);
        }
        if (title.empty() || !met.insert(title).second) continue;
        titles.push_back(std::move(title));
    }
    return titles;
}

int RunConsoleBatch(std::string_view folder, std::string_view listPath,
                    const std::optional<std::string>& proxy, std::FILE* out, std::FILE* err,
                    const ConsoleBatchSettings& settings) {
    platform::WatchInterrupts();
    platform::SetCurrentDirectory(folder);
    SetProgramDirectory(folder);
    CreateNameLists();

    TitleReport report;
    // Replacing the report must never empty the list it is about, nor the failure list.
    for (const std::string& kept :
         {std::string(listPath), ProgramDirectory() + "/" + FailureListName()}) {
        if (!settings.report.empty() && platform::IsSameFile(settings.report, kept)) {
            SayTo(err, "--report: " + GbkToUtf8(settings.report) + " is " + GbkToUtf8(kept) +
                           "; the report needs a file of its own");
            return 2;
        }
    }
    if (!settings.report.empty() && !report.Open(settings.report)) {
        SayTo(err, "--report: cannot write " + GbkToUtf8(settings.report));
        return 2;
    }
    // No title may write its book over the report.
    if (!settings.report.empty()) KeepOwnFile(settings.report);

    std::vector<std::string> titles;
    std::vector<std::string> unholdable;
    if (settings.retryFailed) {
        std::optional<std::vector<std::string>> listed = TakeFailureList(err);
        if (!listed) return 2;
        if (listed->empty()) {
            SayTo(err, "the failure list names no title; nothing to try again");
            return 0;
        }
        titles = std::move(*listed);
    } else {
        const ListReading reading = LoadConsoleNameList(listPath);
        const std::string listName = GbkToUtf8(listPath) + ": ";
        for (const std::string& note : reading.notes) SayTo(err, listName + note);
        for (std::size_t i = 1; i <= PendingNames().Count(); ++i) {
            titles.push_back(PendingNames().Item(i));
        }
        PendingNames().Clear();
        unholdable = reading.unholdable;
    }

    Console console(out, err, titles.size(), settings.progress);
    for (const std::string& title : unholdable) {
        console.LeftOut(title,
                        "GBK cannot hold this title; it counts as failed and cannot enter "
                        "the failure list");
        TitleResult result;
        result.utf8Title = title;
        result.reason = FailureReason::NotAFileName;
        report.Write(result);
    }
    if (titles.empty() && unholdable.empty()) {
        // As the window says it, for a list without titles.
        const std::string line = GbkToUtf8(DefaultMessageCaption()) + "小说名字文本载入错误\n";
        std::fwrite(line.data(), 1, line.size(), err);
        std::fflush(err);
    }
    if (!titles.empty()) {
        WriteDownloader();
        Run run(titles, proxy, settings, report, console);
        run.Go();
        // Only the list kept aside names the titles a stopped retry never began: the new one
        // names them too, so that the next retry still has them.
        if (settings.retryFailed) {
            for (std::size_t i = run.Begun(); i < titles.size(); ++i)
                RecordFailure(titles[i] + ".txt");
        }
        AuditDownloads();
    }
    console.EndProgress();
    DeleteDownloader();
    ReleaseNameLists();
    if (const int signal = platform::InterruptSignal(); signal != 0) {
        SayTo(err, "interrupted by signal " + std::to_string(signal) +
                       "; the titles after the ones in progress were not tried");
        return 128 + signal;
    }

    const ProgressCounts counts = console.Counts();
    const std::size_t ended = counts.saved + counts.failed + counts.skipped;
    if (ended == 0) return 1;
    std::string summary =
        "完成：" + std::to_string(counts.saved) + "/" + std::to_string(ended) + " 本已保存";
    if (counts.skipped > 0) summary += "，" + std::to_string(counts.skipped) + " 本已有而跳过";
    if (counts.failed > 0) {
        summary += "；失败的书名记在 " + GbkToUtf8(ProgramDirectory() + "/" + FailureListName());
    }
    console.Summary(summary);
    return counts.failed == 0 ? 0 : 1;
}

}  // namespace mojing
