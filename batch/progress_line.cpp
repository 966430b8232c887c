/*
 * Builds the terminal progress line from the counts and the elapsed time, plus the escape
 * sequences that clear it.
 */
#include "batch/progress_line.h"

#include <cmath>
#include <cstdio>

namespace mojing {
namespace {

// Rounds to whole seconds and shows hours only from one hour on: 3725 s gives "1:02:05" and 125 s
// gives "2:05".
std::string Clock(double seconds) {
    const long whole = std::lround(seconds);
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    }
    return text;
}

}  // namespace

std::string ProgressText(const ProgressCounts& counts,
                         std::chrono::steady_clock::duration elapsed) {
    const std::size_t done = counts.saved + counts.failed + counts.skipped;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    std::string text = std::to_string(done) + "/" + std::to_string(counts.total) + " 已保存 " +
                       std::to_string(counts.saved) + " 失败 " + std::to_string(counts.failed) +
                       " 跳过 " + std::to_string(counts.skipped);
    // With nothing done or no time passed there is no rate, so both places show a dash.
    if (done == 0 || seconds <= 0) return text + " 每分钟 - 剩余 -";
    char rate[32];
    const auto doneCount = static_cast<double>(done);
    std::snprintf(rate, sizeof rate, "%.1f", doneCount / seconds * 60);
    // The time left is seconds per title times the titles left: 30 done in 120 s of 100 gives
    // "15.0" a minute and 280 s, "4:40".
    const auto left = static_cast<double>(counts.total > done ? counts.total - done : 0);
    return text + " 每分钟 " + rate + " 本 剩余 " + Clock(seconds / doneCount * left);
}

std::string_view ProgressErase() { return "\r\x1b[K"; }

std::string_view ProgressEraseRest() { return "\x1b[K"; }

}  // namespace mojing
