/*
 * Finds a title's download address. A source's search template is filled with the percent-encoded
 * title, the result page is fetched and decoded to GBK, and the address is read off it with the
 * source's regular expression, or failing that with a fallback keyed on the title. The
 * single-source lookup first waits for the source's turn, then sorts a failure into refused,
 * search error or no result. The multi-source lookups try the sources in order and retry refused
 * or failed searches as pacing allows. They return the first address found, or else the failure
 * that says most. One RegexObject serves every match, so each Create replaces the last one.
 */
#include "batch/address_lookup.h"

#include <algorithm>
#include <optional>

#include "batch/search_pacer.h"
#include "batch/window_interface.h"
#include "platform/http_client.h"
#include "text/code_page_conversion.h"
#include "text/percent_encode.h"
#include "text/regex_object.h"

namespace mojing {
namespace {

using Seconds = std::chrono::duration<double>;

// The first occurrence of needle that begins where a character begins: the scan steps over a
// double-byte character whole, so a match can never start on its second byte.
bool ContainsAtCharacterStart(std::string_view page, std::string_view needle) {
    // A needle longer than the page cannot occur in it, and this check also keeps last from
    // wrapping below zero.
    if (needle.size() > page.size()) return false;
    const std::size_t last = page.size() - needle.size();
    for (std::size_t i = 0; i <= last;) {
        if (page.compare(i, needle.size(), needle) == 0) return true;
        // A lead byte near the end may step i past last, and that simply ends the loop.
        i += IsLeadByte(page[i]) ? 2 : 1;
    }
    return false;
}

// The template with each placeholder replaced by value, in one pass: what value brings in is
// never read as a placeholder again.
std::string Fill(std::string_view text, std::string_view placeholder, std::string_view value) {
    std::string filled;
    // Only the unread rest of text is searched, which is why placeholders inside value are never
    // read: Fill("s?q={query}&p={query}", "{query}", "x") gives "s?q=x&p=x".
    for (std::size_t at = text.find(placeholder); at != std::string_view::npos;
         at = text.find(placeholder)) {
        filled.append(text.substr(0, at)).append(value);
        text.remove_prefix(at + placeholder.size());
    }
    return filled.append(text);
}

// The identifier template with each "{n}" replaced by group n of the first match.
std::string Identifier(std::string_view id, const RegexObject& regex) {
    std::string filled;
    while (!id.empty()) {
        const std::size_t open = id.find('{');
        const std::size_t close = open == std::string_view::npos ? open : id.find('}', open);
        // A "{" with no later "}", or no "{" at all, ends the scan, and the rest is kept as
        // written.
        if (close == std::string_view::npos) break;
        const std::string_view inside = id.substr(open + 1, close - open - 1);
        // Only one to three digits count as a group number; anything else inside braces is copied
        // with its braces. For "b{1}x{ab}", "b" and group 1 are written, then "x{ab}" is kept as
        // it is.
        const bool group =
            !inside.empty() && inside.size() <= 3 &&
            std::all_of(inside.begin(), inside.end(), [](char c) { return c >= '0' && c <= '9'; });
        filled.append(id.substr(0, group ? open : close + 1));
        if (group) filled += regex.GetSubMatchText(1, std::stol(std::string(inside)));
        id.remove_prefix(close + 1);
    }
    return filled.append(id);
}

std::string DownloadAddress(const Source& source, const std::string& identifier) {
    return Fill(source.download, "{id}", identifier);
}

std::optional<std::string> FoundAddress(const Source& source, BatchMode mode, std::string_view page,
                                        const std::function<std::string()>& readTitle,
                                        RegexObject& regex) {
    // With a marker, the marker alone decides, and the pattern runs only once the marker is seen.
    // Without a marker, the pattern must match at least once.
    if (source.marker) {
        if (ContainsAtCharacterStart(page, *source.marker)) {
            regex.Create(source.pattern, page);
            return DownloadAddress(source, Identifier(source.id, regex));
        }
    } else {
        regex.Create(source.pattern, page);
        if (regex.GetMatchCount() > 0) return DownloadAddress(source, Identifier(source.id, regex));
    }
    // The title is read only when a fallback of the current mode is reached, and then just once,
    // however many fallbacks follow.
    std::optional<std::string> title;
    for (const SourceFallback& fallback : source.fallbacks) {
        // A fallback without a mode applies in every mode.
        if (fallback.mode && *fallback.mode != mode) continue;
        if (!title) title = readTitle();
        if (ContainsAtCharacterStart(page, Fill(fallback.key, "{title}", *title))) {
            regex.Create(fallback.pattern, page);
            return DownloadAddress(source, Identifier(fallback.id, regex));
        }
    }
    return std::nullopt;
}

std::string QueryFor(const Source& source, std::string_view title) {
    // The source's queryEncoding decides whether the title is percent-encoded as UTF-8.
    return PercentEncode(title, false, source.queryEncoding == TextEncoding::Utf8);
}

int Weight(FailureReason reason) {
    // Ranks failures for the multi-source lookup: a refusal says most, then a search error, then
    // everything else.
    switch (reason) {
        case FailureReason::SearchRefused:
            return 3;
        case FailureReason::SearchError:
            return 2;
        default:
            return 1;
    }
}

}  // namespace

const std::string& NoAddressText() {
    static const std::string text = Utf8ToGbk("没有搜到正确下载地址");
    return text;
}

std::string SearchAddress(std::string_view title) {
    const Source builtIn = BuiltInSource();
    return Fill(builtIn.search, "{query}", QueryFor(builtIn, title));
}

std::string AddressFromPage(const Source& source, BatchMode mode, std::string_view page,
                            const std::function<std::string()>& readTitle, RegexObject& regex) {
    return FoundAddress(source, mode, page, readTitle, regex).value_or(NoAddressText());
}

std::string AddressFromPage(BatchMode mode, std::string_view page,
                            const std::function<std::string()>& readTitle, RegexObject& regex) {
    return AddressFromPage(BuiltInSource(), mode, page, readTitle, regex);
}

LookupOutcome LookUpDownloadAddress(const Source& source, BatchMode mode, RegexObject& regex,
                                    WindowInterface& window,
                                    std::chrono::duration<double> minimumInterval) {
    // The title is read from 编辑框1 at call time. The body template is filled even for GET requests.
    const std::string query = QueryFor(source, window.GetText(EditBox::编辑框1));
    platform::HttpRequest request;
    request.url = Fill(source.search, "{query}", query);
    request.method = source.post ? platform::HttpMethod::Post : platform::HttpMethod::Get;
    request.body = Fill(source.body, "{query}", query);
    request.headers = source.headers;

    LookupOutcome outcome;
    outcome.source = source.name;
    // Each return below keeps NoAddressText unless an address is found, so callers can always show
    // the address.
    outcome.address = NoAddressText();
    // No turn means the wait was interrupted: no request is sent, and httpStatus keeps its
    // default.
    if (!WaitForTurn(source.name, std::max(minimumInterval,
                                           std::chrono::duration<double>(source.searchInterval)))) {
        outcome.reason = FailureReason::Interrupted;
        return outcome;
    }
    const platform::HttpResult fetched = platform::HttpFetch(request);
    const std::string_view body(fetched.body.c_str());  // up to the first NUL
    // A UTF-8 page is turned into GBK, so markers, patterns and the title are compared in one
    // encoding.
    const std::string page =
        source.pageEncoding == TextEncoding::Utf8 ? Utf8ToGbk(body) : std::string(body);

    outcome.httpStatus = fetched.status;
    outcome.retryAfterSeconds = fetched.retryAfterSeconds;
    const std::optional<std::string> address = FoundAddress(
        source, mode, page, [&window] { return window.GetText(EditBox::编辑框1); }, regex);
    if (address) {
        outcome.address = *address;
        return outcome;
    }
    const int status = fetched.status;
    // Refusal is tested before connection failure, so a 429 that also timed out is reported as
    // SearchRefused.
    if (status == 403 || status == 429 || status == 503 ||
        (source.refusedMarker && ContainsAtCharacterStart(page, *source.refusedMarker))) {
        outcome.reason = FailureReason::SearchRefused;
    } else if (fetched.connectionFailed || fetched.timedOut) {
        outcome.reason = FailureReason::SearchError;
    } else {
        outcome.reason = FailureReason::NoResult;
    }
    return outcome;
}

LookupOutcome LookUpDownloadAddress(BatchMode mode, RegexObject& regex, WindowInterface& window) {
    return LookUpDownloadAddress(BuiltInSource(), mode, regex, window);
}

LookupOutcome LookUpDownloadAddress(const std::vector<Source>& sources, BatchMode mode,
                                    RegexObject& regex, WindowInterface& window,
                                    std::chrono::duration<double> minimumInterval) {
    // Zero retries: each source is searched once.
    return LookUpDownloadAddress(sources, mode, regex, window, SearchPacing{minimumInterval, 0});
}

std::chrono::duration<double> RetryWait(const LookupOutcome& outcome,
                                        std::chrono::duration<double> interval, int retry) {
    // A source that asks for more than this is as good as closed for the run; the wait stays
    // bounded all the same.
    constexpr Seconds kLongest(3600);
    // A negative retryAfterSeconds means the source sent no Retry-After.
    if (outcome.retryAfterSeconds >= 0)
        return std::min(Seconds(outcome.retryAfterSeconds), kLongest);
    Seconds wait = std::max(interval, Seconds(1));
    // The doubling stops at the cap, so a large retry count cannot overflow. With interval 0.5 s
    // and retry 3, 1 s is doubled twice to 4 s. With interval 1000 s and retry 3, it goes to 2000
    // s, then 4000 s, and is capped at 3600 s.
    for (int i = 1; i < retry && wait < kLongest; ++i) wait *= 2;
    return std::min(wait, kLongest);
}

LookupOutcome LookUpDownloadAddress(const std::vector<Source>& sources, BatchMode mode,
                                    RegexObject& regex, WindowInterface& window,
                                    const SearchPacing& pacing) {
    LookupOutcome telling;
    telling.address = NoAddressText();
    telling.reason = FailureReason::NoResult;
    for (const Source& source : sources) {
        // This interval is passed on as the minimum, so the first try and each retry are paced
        // alike.
        const Seconds interval = std::max(pacing.minimumInterval, Seconds(source.searchInterval));
        LookupOutcome outcome = LookUpDownloadAddress(source, mode, regex, window, interval);
        // Only SearchError and SearchRefused are retried, at most pacing.retries times after the
        // first try; each retry waits its turn again inside the lookup.
        for (int retry = 1;
             retry <= pacing.retries && (outcome.reason == FailureReason::SearchError ||
                                         outcome.reason == FailureReason::SearchRefused);
             ++retry) {
            if (!WaitUnlessInterrupted(RetryWait(outcome, interval, retry))) {
                // The last outcome's address and status are kept and only its reason changes; the
                // check after the loop then returns it at once.
                outcome.reason = FailureReason::Interrupted;
                break;
            }
            outcome = LookUpDownloadAddress(source, mode, regex, window, interval);
        }
        // An address or an interruption ends the whole lookup, and later sources are not tried.
        if (outcome.Found() || outcome.reason == FailureReason::Interrupted) return outcome;
        // The first failure is always taken, and >= lets a later equal one replace it. NoResult,
        // SearchRefused and SearchError from three sources give the SearchRefused outcome, since 2
        // is below 3.
        if (telling.source.empty() || Weight(outcome.reason) >= Weight(telling.reason)) {
            telling = std::move(outcome);
        }
    }
    return telling;
}

}  // namespace mojing
