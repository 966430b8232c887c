#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace mojing {

// What the arguments ask for; texts as typed (UTF-8).
struct CommandLine {
    bool demo = false;
    bool batch = false;
    std::string list;                  // empty: "小说名.txt" in the batch's folder
    std::optional<std::string> proxy;  // the proxy mode; empty with --demo: the demo site
    std::string dir;                   // empty: the current folder

    // Limits of each download in --batch; none given: the downloader's defaults.
    std::optional<std::uint64_t> maxSize;  // bytes
    std::optional<double> maxTime;         // seconds

    // Big lists in --batch.
    bool skipExisting = false;             // a title with a non-empty TITLE.txt is skipped
    bool retryFailed = false;              // the titles are the failure list's
    std::string report;                    // JSON Lines, one object per title; empty: none
    std::optional<double> searchInterval;  // seconds; none: the source's own
    int retries = 2;                       // more tries of a refused or failed search
    int jobs = 1;                          // titles in flight at once

    // Sources.
    std::string source;        // empty: the built-in source; "all": every source in order
    std::string sourcesFile;   // empty: sources.json in the folder, else in the config folder
    bool listSources = false;  // print the sources' names and end
    // Books made ready to read: without --batch the books named, with it each book saved.
    bool epub = false;
    bool utf8 = false;
    std::vector<std::string> books;  // without --batch: the books to convert
};

// The exit code instead when the program has nothing more to do: 0 after --help or
// --version, 2 after bad usage (the reason on standard error).
std::variant<CommandLine, int> ParseCommandLine(int argc, const char* const* argv);

}  // namespace mojing
