#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "batch/title_outcome.h"

namespace mojing {

// How one title of a run without a window ended.
struct TitleResult {
    enum class Status { Saved, Failed, Skipped };

    std::string title;      // GBK
    std::string utf8Title;  // instead, for a title GBK cannot hold
    Status status = Status::Failed;
    FailureReason reason = FailureReason::None;  // for Failed
    int httpStatus = 0;                          // 0: not known
    std::string source;                          // GBK; empty: none searched
    std::string address;                         // GBK; empty: none found
    std::int64_t bytes = 0;                      // of the book saved, or kept when skipped
    double seconds = 0;
};

std::string_view StatusName(TitleResult::Status status);

// The title's line of a report: one JSON object, texts in UTF-8, without a line end.
std::string ReportLine(const TitleResult& result);

// A report of a run: JSON Lines, one line per title, each written and flushed as the title
// ends, from any thread.
class TitleReport {
  public:
    // Creates or empties the file at path (GBK); false when it cannot be written.
    bool Open(std::string_view path);
    // Nothing when no file is open; a write that fails ends the report.
    void Write(const TitleResult& result);

  private:
    std::mutex mutex_;
    std::string path_;
    bool open_ = false;
};

}  // namespace mojing
