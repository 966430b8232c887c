#include "batch/downloader.h"

#include <atomic>

#include "batch/address_lookup.h"
#include "batch/audit.h"
#include "batch/book_file.h"
#include "batch/program_folder.h"
#include "batch/window_interface.h"
#include "platform/file_system.h"
#include "platform/process.h"

extern "C" const unsigned char mojing_downloader_image_begin[];
extern "C" const unsigned char mojing_downloader_image_end[];

namespace mojing {
namespace {

// Set once the program ends in the middle of a download (EndDownloads): the worker whose
// downloader was ended then leaves the folder as the exit leaves it.
std::atomic<bool> endingDownloads{false};

constexpr const char* kDownloaderFile = "wget.exe";

// A title that got no fresh book: an earlier book stays as it was and the title is listed now;
// where there was none, an empty TITLE.txt is left for the audit to delete and list, as a failed
// first try always ended.
void KeepEarlierBookOrLeaveEmpty(const std::string& book) {
    const platform::FolderLock lock(ProgramDirectory());
    const bool earlierBook =
        platform::KindOfEntry(book) == platform::FileKind::Regular && platform::FileSize(book) > 0;
    if (earlierBook || !platform::CreateEmptyFile(book)) RecordFailure(book);
}

DownloadOutcome Failed(FailureReason reason) {
    DownloadOutcome outcome;
    outcome.reason = reason;
    return outcome;
}

}  // namespace

std::span<const unsigned char> DownloaderExe() {
    return {mojing_downloader_image_begin,
            static_cast<std::size_t>(mojing_downloader_image_end - mojing_downloader_image_begin)};
}

void WriteDownloader() {
    const platform::FolderLock lock(ProgramDirectory());
    if (!platform::FileHoldsExactly(kDownloaderFile, DownloaderExe())) {
        platform::ReplaceWithNewFile(kDownloaderFile, DownloaderExe(), 0755);
    }
    if (!platform::IsMarkedHidden(kDownloaderFile)) platform::SetHiddenMark(kDownloaderFile);
}

std::vector<std::string> DownloaderArguments(BatchMode mode, std::string_view title,
                                             std::string_view address, std::string_view proxy,
                                             const DownloaderLimits& limits) {
    const std::string connect = std::to_string(limits.connectTimeout.count());
    std::vector<std::string> arguments{
        kDownloaderFile, "--dns-timeout=" + connect, "--connect-timeout=" + connect,
        "--read-timeout=" + std::to_string(limits.stallTimeout.count()),
        "--tries=" + std::to_string(limits.tries)};
    if (mode == BatchMode::Proxy) {
        arguments.emplace_back("-e");
        arguments.push_back("http_proxy=http://" + std::string(proxy));
    }
    arguments.emplace_back("-N");
    arguments.emplace_back(address);
    arguments.emplace_back("-O");
    arguments.push_back(std::string(title) + ".txt");
    return arguments;
}

int HttpStatusInDownloaderLog(std::string_view log) {
    constexpr std::string_view kError = "ERROR ";
    for (std::size_t at = log.rfind(kError); at != std::string_view::npos;
         at = at == 0 ? std::string_view::npos : log.rfind(kError, at - 1)) {
        const std::string_view code = log.substr(at + kError.size(), 4);
        if (code.size() == 4 && code[3] == ':' && code[0] >= '1' && code[0] <= '5' &&
            code[1] >= '0' && code[1] <= '9' && code[2] >= '0' && code[2] <= '9') {
            return (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
        }
    }
    return 0;
}

DownloadOutcome RunDownloader(BatchMode mode, WindowInterface& window,
                              const DownloaderLimits& limits, std::string_view logFile) {
    const std::string proxy = mode == BatchMode::Proxy ? window.GetText(EditBox::编辑框3) : "";
    const std::string address = window.GetText(EditBox::编辑框2);
    const std::string title = window.GetText(EditBox::编辑框1);
    const std::string book = title + ".txt";
    if (!MayBecomeBookFile(title)) {
        RecordFailure(book);
        return Failed(FailureReason::NotAFileName);
    }
    // The no-address text is no address: given to the downloader it would send a made-up host
    // to the DNS, or to a proxy that may answer anything.
    if (address == NoAddressText()) {
        KeepEarlierBookOrLeaveEmpty(book);
        return Failed(FailureReason::NoResult);
    }
    TemporaryDownload download;
    if (!download.Made()) {
        KeepEarlierBookOrLeaveEmpty(book);
        return Failed(FailureReason::DownloadError);
    }
    std::vector<std::string> arguments = DownloaderArguments(mode, title, address, proxy, limits);
    arguments.back() = download.Name();
    if (!logFile.empty()) {
        arguments.insert(arguments.begin() + 1, {"-o", std::string(logFile)});
    }

    // wget's own quota does not stop a single download to one file: the program watches it.
    FailureReason overLimit = FailureReason::None;
    const auto start = std::chrono::steady_clock::now();
    const platform::ChildEnd end =
        platform::RunImageAndWatch(DownloaderExe(), arguments, std::chrono::milliseconds(100), [&] {
            const std::int64_t size = download.Size();
            if (size > 0 && static_cast<std::uint64_t>(size) > limits.maxBytes) {
                overLimit = FailureReason::TooLarge;
            } else if (std::chrono::steady_clock::now() - start > limits.maxTime) {
                overLimit = FailureReason::TooSlow;
            }
            return overLimit == FailureReason::None;
        });
    if (endingDownloads.load()) return Failed(FailureReason::Interrupted);
    if (platform::InterruptSignal() != 0) {
        // The part that arrived goes with the temporary file; an earlier book stays.
        RecordFailure(book);
        return Failed(FailureReason::Interrupted);
    }
    FailureReason reason = FailureReason::None;
    if (!end.started || end.exitCode != 0) reason = FailureReason::DownloadError;
    if (end.endedByUs && overLimit != FailureReason::None) reason = overLimit;
    const std::int64_t size = download.Size();
    if (reason == FailureReason::None && size <= 0) reason = FailureReason::DownloadError;
    // A book that arrived whole between two looks is held to the limit all the same.
    if (reason == FailureReason::None && static_cast<std::uint64_t>(size) > limits.maxBytes) {
        reason = FailureReason::TooLarge;
    }
    if (reason == FailureReason::None) {
        const platform::FolderLock lock(ProgramDirectory());
        if (download.BecomeBook(book)) {
            DownloadOutcome outcome;
            outcome.saved = true;
            outcome.bytes = size;
            return outcome;
        }
        RecordFailure(book);
        return Failed(FailureReason::NotAFileName);
    }
    KeepEarlierBookOrLeaveEmpty(book);
    DownloadOutcome failed = Failed(reason);
    if (reason == FailureReason::DownloadError && !logFile.empty()) {
        failed.httpStatus = HttpStatusInDownloaderLog(platform::ReadWholeFile(logFile));
    }
    return failed;
}

void DeleteDownloader() {
    const platform::FolderLock lock(ProgramDirectory());
    if (platform::DeleteFile(kDownloaderFile) ||
        platform::KindOfEntry(kDownloaderFile) == platform::FileKind::Missing) {
        platform::RemoveHiddenMark(kDownloaderFile);
    }
}

void NoteProgramEnding() { endingDownloads.store(true); }

void EndDownloads() {
    NoteProgramEnding();
    platform::EndRunningChildren();
    RemoveTemporaryDownloads();
}

}  // namespace mojing
