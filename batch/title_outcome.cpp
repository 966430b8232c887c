/*
 * Maps each failure reason to the fixed name that --batch prints and writes to reports; scripts
 * may match these strings, so they must not change.
 */
#include "batch/title_outcome.h"

namespace mojing {

std::string_view FailureReasonName(FailureReason reason) {
    switch (reason) {
        case FailureReason::None:
            return "";
        case FailureReason::NoResult:
            return "no-result";
        case FailureReason::SearchRefused:
            return "search-refused";
        case FailureReason::SearchError:
            return "search-error";
        case FailureReason::DownloadError:
            return "download-error";
        case FailureReason::NotAFileName:
            return "not-a-file-name";
        case FailureReason::TooLarge:
            return "too-large";
        case FailureReason::TooSlow:
            return "too-slow";
        case FailureReason::Interrupted:
            return "interrupted";
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer,
    // and gives the same empty name as None.
    return "";
}

}  // namespace mojing
