#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch_mode.h"
#include "batch/sources.h"
#include "batch/title_outcome.h"

namespace mojing {

class RegexObject;
class WindowInterface;

// "没有搜到正确下载地址"
const std::string& NoAddressText();

// The built-in source's search address for a GBK title: "http://" + SearchHost + "/s?q=" + ...
std::string SearchAddress(std::string_view title);

// The address a decoded result page gives under source, or NoAddressText. readTitle is asked for
// the title only when a fallback key is needed, and then once.
std::string AddressFromPage(const Source& source, BatchMode mode, std::string_view page,
                            const std::function<std::string()>& readTitle, RegexObject& regex);
// The same under the built-in source.
std::string AddressFromPage(BatchMode mode, std::string_view page,
                            const std::function<std::string()>& readTitle, RegexObject& regex);

// Reads the title from 编辑框1, waits for the source's turn (its searchInterval, or
// minimumInterval when that is longer), fetches the result page and reads the address off it.
// A signal during the wait ends it with Interrupted, unsearched.
LookupOutcome LookUpDownloadAddress(
    const Source& source, BatchMode mode, RegexObject& regex, WindowInterface& window,
    std::chrono::duration<double> minimumInterval = std::chrono::duration<double>::zero());
// The same under the built-in source.
LookupOutcome LookUpDownloadAddress(BatchMode mode, RegexObject& regex, WindowInterface& window);
// The sources in order until one gives an address. Without one, the outcome that says most
// (refused before a search error before no result; the later of equals).
LookupOutcome LookUpDownloadAddress(
    const std::vector<Source>& sources, BatchMode mode, RegexObject& regex, WindowInterface& window,
    std::chrono::duration<double> minimumInterval = std::chrono::duration<double>::zero());

// How a run without a window paces its searches and tries them again.
struct SearchPacing {
    std::chrono::duration<double> minimumInterval = std::chrono::duration<double>::zero();
    int retries = 0;  // more tries of a source after SearchError or SearchRefused
};

// The wait before retry number retry (from 1) of a search that ended in outcome, under interval:
// the Retry-After the source sent, else the interval (at least 1 s) doubled for each retry
// before; never more than an hour.
std::chrono::duration<double> RetryWait(const LookupOutcome& outcome,
                                        std::chrono::duration<double> interval, int retry);

// The sources in order until one gives an address, each tried again as pacing says (the
// retries wait, then go through the source's turn like any search). The outcome as above.
LookupOutcome LookUpDownloadAddress(const std::vector<Source>& sources, BatchMode mode,
                                    RegexObject& regex, WindowInterface& window,
                                    const SearchPacing& pacing);

}  // namespace mojing
