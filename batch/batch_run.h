#pragma once

#include <functional>
#include <vector>

#include "batch/batch_mode.h"
#include "batch/downloader.h"
#include "batch/sources.h"
#include "batch/title_outcome.h"

namespace mojing {

class WindowInterface;

// Starts RunBatch on a detached worker; a click while a run is going on starts nothing.
// window must outlive the worker (the program's window lives until the process ends).
// What a run without a window adds: the downloader's limits, and who hears each title's outcome
// (right after its download, before the buttons are enabled again).
struct BatchSettings {
    DownloaderLimits limits;
    std::function<void(const DownloadOutcome&)> titleDone;
};

// Each title is searched in sources, in order, until one gives an address; the built-in source
// when none are given.
void StartBatch(BatchMode mode, WindowInterface& window, std::vector<Source> sources = {});
// Stops before the next title once SIGINT or SIGTERM arrived (see platform::WatchInterrupts).
void RunBatch(BatchMode mode, WindowInterface& window, const std::vector<Source>& sources = {},
              const BatchSettings& settings = {});

}  // namespace mojing
