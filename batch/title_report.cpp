/*
 * Renders one title's result as a single JSON Lines record and appends such records to a report
 * file under a mutex. Open must succeed before Write does anything; after a failed append, every
 * later Write is dropped.
 */
#include "batch/title_report.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/file_system.h"
#include "text/code_page_conversion.h"

namespace mojing {

std::string_view StatusName(TitleResult::Status status) {
    switch (status) {
        case TitleResult::Status::Saved:
            return "saved";
        case TitleResult::Status::Failed:
            return "failed";
        case TitleResult::Status::Skipped:
            return "skipped";
    }
    return "";
}

std::string ReportLine(const TitleResult& result) {
    nlohmann::ordered_json line;
    // A title that GBK cannot hold travels in utf8Title; otherwise the GBK title is converted.
    line["title"] = result.utf8Title.empty() ? GbkToUtf8(result.title) : result.utf8Title;
    line["status"] = StatusName(result.status);
    if (result.status == TitleResult::Status::Failed) {
        line["reason"] = FailureReasonName(result.reason);
    }
    if (result.httpStatus != 0) line["httpStatus"] = result.httpStatus;
    if (!result.source.empty()) line["source"] = GbkToUtf8(result.source);
    if (!result.address.empty()) line["address"] = GbkToUtf8(result.address);
    line["bytes"] = result.bytes;
    // Rounded to milliseconds: 1.23456 s gives round(1234.56) = 1235, then 1.235.
    line["seconds"] = std::round(result.seconds * 1000) / 1000;
    // Bytes a page put in an address are no reason to lose the line.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool TitleReport::Open(std::string_view path) {
    std::lock_guard lock(mutex_);
    path_ = path;
    // Empty contents truncate any report left by an earlier run.
    open_ = platform::CreateAlwaysAndWrite(path_, {}, 0644);
    return open_;
}

void TitleReport::Write(const TitleResult& result) {
    // The line is built before the lock is taken, so JSON work never holds up other threads'
    // writes.
    const std::string line = ReportLine(result) + "\n";
    std::lock_guard lock(mutex_);
    if (open_ && !platform::AppendToFile(path_, line)) open_ = false;
}

}  // namespace mojing
