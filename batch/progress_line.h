#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace mojing {

struct ProgressCounts {
    std::size_t total = 0;
    std::size_t saved = 0;
    std::size_t failed = 0;
    std::size_t skipped = 0;
};

// The live line of a run on a terminal (UTF-8, no line end): titles done of all, saved, failed,
// skipped, titles a minute and the time left at that rate.
std::string ProgressText(const ProgressCounts& counts, std::chrono::steady_clock::duration elapsed);

// What takes the line away again: back to its start and clear it.
std::string_view ProgressErase();
// What clears the rest of the line after the text.
std::string_view ProgressEraseRest();

}  // namespace mojing
