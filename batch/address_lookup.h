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

}  // namespace mojing
