#pragma once

#include <cstddef>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "batch/book_export.h"
#include "batch/downloader.h"
#include "batch/sources.h"
#include "batch/title_outcome.h"
#include "batch/window_interface.h"

namespace mojing {

// The window on a terminal, for a batch without a window: each title with its position, the
// address found and whether the book was saved go to out, a message box becomes a line on err.
// Texts arrive in GBK and leave in UTF-8.
class ConsoleWindow : public WindowInterface {
  public:
    ConsoleWindow(std::size_t titles, std::FILE* out, std::FILE* err);

    std::string GetText(EditBox box) override;
    void SetText(EditBox box, std::string_view text) override;
    void SetButtonEnabled(BatchButton button, bool enabled) override;
    void SetStatusText(int part, std::string_view text) override;
    void ShowMessage(std::string_view text, std::string_view caption) override;
    void SearchDone(const LookupOutcome& outcome) override;

    // The current title's line of result, from what the downloader did.
    void TitleDone(const DownloadOutcome& outcome);
    // A title of the list that never entered the run (UTF-8), failed all the same.
    void TitleLeftOut(const std::string& utf8Title, const std::string& why);
    // Books to make from each book once it is saved.
    void ExportAfterSaving(const BookExports& exports) { exports_ = exports; }

    std::size_t Saved() const { return saved_; }
    std::size_t Failed() const { return failed_; }

  private:
    // A stream that could not be written (a reader that went away) is written no more.
    void Print(std::FILE*& stream, const std::string& gbkLine);
    void PrintUtf8(std::FILE*& stream, const std::string& line);

    std::size_t titles_;
    std::FILE* out_;
    std::FILE* err_;
    std::map<EditBox, std::string> boxes_;
    std::size_t position_ = 0;
    bool titleOpen_ = false;
    std::string foundBy_;  // the source that gave the address in 编辑框2
    std::size_t saved_ = 0;
    std::size_t failed_ = 0;
    BookExports exports_;
};

// Runs the batch over the list with no window, in folder (GBK), which becomes the working and the
// program's folder; a proxy makes it the proxy mode; each title is searched in sources. The exit
// code: 0 when every title was saved, 1 when any failed or the list held none, 128 + the signal
// after SIGINT or SIGTERM.
int RunConsoleBatch(std::string_view folder, std::string_view listPath,
                    const std::optional<std::string>& proxy, std::FILE* out, std::FILE* err,
                    const std::vector<Source>& sources = {}, const DownloaderLimits& limits = {},
                    const BookExports& exports = {});

}  // namespace mojing
