#pragma once

#include <vector>

#include "batch/batch_mode.h"
#include "batch/sources.h"

namespace mojing {

class WindowInterface;

// Starts RunBatch on a detached worker; a click while a run is going on starts nothing.
// window must outlive the worker (the program's window lives until the process ends).
// Each title is searched in sources, in order, until one gives an address; the built-in source
// when none are given.
void StartBatch(BatchMode mode, WindowInterface& window, std::vector<Source> sources = {});
void RunBatch(BatchMode mode, WindowInterface& window, const std::vector<Source>& sources = {});

}  // namespace mojing
