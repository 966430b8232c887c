#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/batch_mode.h"

namespace mojing {

enum class TextEncoding { Gbk, Utf8 };

// A fallback of a source: when its key, with {title} replaced, stands on the result page, its
// pattern gives the identifier.
struct SourceFallback {
    std::optional<BatchMode> mode;  // absent: both modes
    std::string key;                // with "{title}"
    std::string pattern;
    std::string id = "{1}";
};

// Where to search for a title and how to read the identifier of its book off the result page.
// Texts are GBK, like every text inside the program.
struct Source {
    std::string name;
    std::string search;  // "http://..." with "{query}" here or in body
    bool post = false;
    std::string body;  // for POST, with "{query}"
    std::vector<std::pair<std::string, std::string>> headers;
    TextEncoding queryEncoding = TextEncoding::Gbk;
    TextEncoding pageEncoding = TextEncoding::Utf8;
    std::optional<std::string> marker;  // found: pattern decides, even without a match
    std::string pattern;
    std::optional<std::string> refusedMarker;
    std::string id = "{1}";  // "{1}", "{1}/{2}", ...
    std::vector<SourceFallback> fallbacks;
    std::string download;       // "http://..." with "{id}"
    double searchInterval = 0;  // seconds between two searches of this source
};

// 笔下文学, from the configured hosts as they are now (built in or from the environment).
Source BuiltInSource();
const std::string& BuiltInSourceName();

// "sources.json", the file's name in the places it is looked for.
const std::string& SourcesFileName();

struct LoadedSources {
    std::vector<Source> sources;        // the sound ones, in file order
    std::vector<std::string> problems;  // GBK, one line each: file, source, field, fault
};

// Reads a sources file (path GBK). A source with a fault is left out and gives one line in
// problems; a file that cannot be read or is not a JSON array of sources gives one line and no
// sources.
LoadedSources LoadSourcesFile(std::string_view path);
// The same over text (UTF-8 JSON) said to come from path.
LoadedSources ParseSources(std::string_view path, std::string_view json);

// The sources file for a run in folder (GBK): folder's own sources.json, else the one in the
// user's configuration folder ($XDG_CONFIG_HOME or ~/.config, then mojing-shuxia); empty when
// neither exists.
std::string FindSourcesFile(std::string_view folder);

// The built-in source first, then the sound sources of the file (when there is one).
LoadedSources AllSources(const std::optional<std::string>& sourcesFile);

}  // namespace mojing
