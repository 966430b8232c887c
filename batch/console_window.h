#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/book_export.h"
#include "batch/downloader.h"
#include "batch/sources.h"

namespace mojing {

// "【下载失败的小说】.txt.bak": the failure list as it was before --retry-failed took its titles.
const std::string& PreviousFailureListName();

// The titles of a failure list's text (GBK, CR LF): each line without its ".txt", the first of
// equal ones only, in order.
std::vector<std::string> TitlesOfFailureList(std::string_view text);

// How a run without a window goes beyond the window's run.
struct ConsoleBatchSettings {
    std::vector<Source> sources;  // none: the built-in one
    DownloaderLimits limits;
    BookExports exports;  // made from each book once it is saved
    bool skipExisting = false;
    bool retryFailed = false;  // the titles are the failure list's; the list is ignored
    std::string report;        // GBK path of the JSON Lines report; empty: none
    std::chrono::duration<double> searchInterval = std::chrono::duration<double>::zero();
    int retries = 0;
    int jobs = 1;
    bool progress = false;  // a live line on err (a terminal)
};

// Runs the batch over the list with no window, in folder (GBK), which becomes the working and the
// program's folder; a proxy makes it the proxy mode. Each title's block goes whole to out (UTF-8):
// "[i/n] title", its address and source, then saved, skipped or failed with the reason; notes go
// to err. The exit code: 0 when every title was saved or skipped, 1 when any failed or the list
// held none, 2 when the report or the failure list cannot be used (before any search), 128 + the
// signal after SIGINT or SIGTERM.
int RunConsoleBatch(std::string_view folder, std::string_view listPath,
                    const std::optional<std::string>& proxy, std::FILE* out, std::FILE* err,
                    const ConsoleBatchSettings& settings = {});

}  // namespace mojing
