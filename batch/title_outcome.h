#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mojing {

// Why a title did not end with a fresh book. The names are what --batch prints in a title's
// block and writes to its report, so scripts may match them.
enum class FailureReason {
    None,
    NoResult,       // "no-result": the page had neither marker nor key
    SearchRefused,  // "search-refused": no address, and HTTP 403/429/503 or the refused marker
    SearchError,    // "search-error": no connection, timed out
    DownloadError,  // "download-error": the downloader failed or could not start
    NotAFileName,   // "not-a-file-name": the title cannot be a file of its own in the folder
    TooLarge,       // "too-large": the book passed the size limit
    TooSlow,        // "too-slow": the book passed the time limit
    Interrupted,    // "interrupted": the run was ended by a signal during this title
};

std::string_view FailureReasonName(FailureReason reason);

// What the search for one title gave.
struct LookupOutcome {
    std::string address;                         // GBK; NoAddressText() when no address was found
    FailureReason reason = FailureReason::None;  // NoResult, SearchRefused or SearchError then
    int httpStatus = 0;                          // 0: no response
    std::string source;                          // GBK: the one that found it, or gave the reason
    double retryAfterSeconds = -1;               // the engine's Retry-After; below 0: none

    bool Found() const { return reason == FailureReason::None; }
};

// What the downloader did for one title.
struct DownloadOutcome {
    bool saved = false;  // a fresh, non-empty book now stands in TITLE.txt
    FailureReason reason = FailureReason::None;
    int httpStatus = 0;  // 0: not known
    std::int64_t bytes = 0;
};

}  // namespace mojing
