#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch_mode.h"
#include "batch/title_outcome.h"

namespace mojing {

class WindowInterface;

// The downloader's executable image held in the program.
std::span<const unsigned char> DownloaderExe();

// "wget.exe", hidden, in the working folder, as the user sees it while the program runs; one
// that holds other bytes, or is a link, is replaced. The downloader always runs from the image
// held in the program, never from this file.
void WriteDownloader();
// Bounds the downloader is given, the same as the search's, so that a download server that
// stalls cannot hold the batch for good: wget on its own waits 900 s for a byte and tries 20 times.
struct DownloaderLimits {
    std::chrono::seconds connectTimeout{30};
    std::chrono::seconds stallTimeout{60};  // no byte for this long ends a try
    int tries = 3;
    // No book comes near these; a server that trickles or never ends is left at them.
    std::uint64_t maxBytes = std::uint64_t{512} << 20;
    std::chrono::duration<double> maxTime{30.0 * 60};
};

// The argument vector of the mode for a GBK title, address and proxy.
std::vector<std::string> DownloaderArguments(BatchMode mode, std::string_view title,
                                             std::string_view address, std::string_view proxy,
                                             const DownloaderLimits& limits = {});
// Reads 编辑框3 (Proxy mode), 编辑框2 and 编辑框1, runs the downloader into a temporary file
// and waits for it; only a whole, non-empty book replaces TITLE.txt. Every title that does not
// end with a fresh book reaches the failure list once: at once, or, when an empty TITLE.txt is
// left (a first try that failed), through the audit. A title that may not become TITLE.txt and a
// title without an address never reach the downloader.
// With a logFile (GBK) wget writes its messages there rather than on standard error, and the
// HTTP status of a download that failed is read from them.
DownloadOutcome RunDownloader(BatchMode mode, WindowInterface& window,
                              const DownloaderLimits& limits = {}, std::string_view logFile = {});

// The status of the last "ERROR 404: ..." in wget's messages; 0 when there is none.
int HttpStatusInDownloaderLog(std::string_view log);
void DeleteDownloader();
// For a program that ends in the middle of a download: ends the downloaders and removes their
// temporary files (an earlier book stays as it was).
void EndDownloads();
// For a program about to end that ends a downloader first: from now on a download whose
// downloader ends leaves the folder alone, as EndDownloads does.
void NoteProgramEnding();

}  // namespace mojing
