/*
 * Turns the program's arguments into a CommandLine, or into an exit code when nothing more is to
 * be done. CLI11 binds most flags and options straight to the struct's fields and checks which
 * options need or exclude others. The numeric options are caught as raw strings and converted by
 * the helpers above only after parsing, so each one gets its own range and message. The positional
 * words gather in one vector and become the batch list or the books to convert, depending on the
 * mode. Every CLI11 parse error, and each check thrown after parsing, ends in one catch that
 * prints it and maps it to an exit code.
 */
#include "app/command_line.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <iostream>

#include "app/host_system.h"

namespace mojing {
namespace {

// A positive decimal number as typed; nothing when text is anything else.
std::optional<double> PositiveNumber(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    // In fixed format from_chars takes no exponent, so "1e3" stops at 'e' and fails the stop
    // check. "-2" parses but fails value <= 0, and so do "0" and "0.0".
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    // The whole text must be consumed, so "2.5s" stops before 's' and is refused; isfinite turns
    // away infinities and NaN.
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value) ||
        value <= 0) {
        return std::nullopt;
    }
    return value;
}

// A decimal number of 0 or more as typed; nothing when text is anything else.
std::optional<double> NonNegativeNumber(std::string_view text) {
    // Only the exact text "0" gives zero; any other spelling of zero, such as "0.0", falls through
    // to PositiveNumber, which refuses it.
    if (text == "0") return 0.0;
    return PositiveNumber(text);
}

// A whole number from low to high as typed; nothing when text is anything else.
std::optional<int> WholeNumber(std::string_view text, int low, int high) {
    int value = 0;
    const char* end = text.data() + text.size();
    // An int beyond its range comes back as result_out_of_range and is refused, like text with
    // trailing characters such as "3x". Both bounds are inclusive, so WholeNumber("10", 0, 10)
    // gives 10.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// Bytes, or a number with K, M or G for KiB, MiB, GiB.
std::optional<std::uint64_t> SizeInBytes(std::string text) {
    double unit = 1;
    if (!text.empty()) {
        // Only the last character is read. "512M" gives unit 1048576 and number 512, so 536870912
        // bytes, and "1.5k" gives 1536. A lone "K" leaves empty text, which PositiveNumber
        // refuses.
        switch (text.back()) {
            case 'K':
            case 'k':
                unit = 1024.0;
                break;
            case 'M':
            case 'm':
                unit = 1024.0 * 1024;
                break;
            case 'G':
            case 'g':
                unit = 1024.0 * 1024 * 1024;
                break;
            default:
                break;
        }
        // The text is taken by value, so dropping the suffix touches only this copy. Without a
        // suffix the unit stays 1 and the text is passed whole, so "12X" fails in PositiveNumber.
        if (unit > 1) text.pop_back();
    }
    const std::optional<double> number = PositiveNumber(text);
    // Anything under one byte, such as "0.5", is refused. The upper bound keeps the product well
    // inside uint64_t before the cast, and the cast drops any fraction, so "1.5" gives 1 byte.
    if (!number || *number * unit < 1 || *number * unit > 9.0e18) return std::nullopt;
    return static_cast<std::uint64_t>(*number * unit);
}

// CLI11's ExistingFile and ExistingDirectory, with their words, but asking the system in the
// arguments' own UTF-8 (CLI11's would take it for the ANSI code page on Windows).
CLI::Validator Existing(bool directory) {
    // The lambda returns an empty string to accept the path and the message otherwise; the second
    // argument is the type name that --help shows.
    return CLI::Validator(
        [directory](std::string& path) -> std::string {
            const TypedPathKind kind = KindOfTypedPath(path);
            if (kind == TypedPathKind::Missing) {
                return std::string(directory ? "Directory" : "File") + " does not exist: " + path;
            }
            if (directory && kind != TypedPathKind::Directory) {
                return "Directory is actually a file: " + path;
            }
            // Other covers anything that is not a directory, so it passes as a file.
            if (!directory && kind == TypedPathKind::Directory) {
                return "File is actually a directory: " + path;
            }
            return {};
        },
        directory ? "DIR" : "FILE");
}

}  // namespace

std::variant<CommandLine, int> ParseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    // The first text is the description --help prints; the second is the name shown in its usage
    // line.
    CLI::App app(
        "墨鲸书匣 downloads whole web novels as plain-text files, in batch. Without "
        "arguments it opens its window.",
        "mojing-shuxia");
    // The second line names the wget built in, whose source goes with the program.
    app.set_version_flag(
        "--version", std::string("墨鲸书匣 ") + MOJING_VERSION + "\n" + MOJING_WGET_VERSION_LINE);
    // The option pointers are kept so later options can name them in needs and excludes, and so
    // their counts can be read after parsing.
    CLI::Option* batch = app.add_flag("--batch", line.batch,
                                      "Download the list without a window; exit code 0 when every "
                                      "title was saved or skipped, 1 when any failed (each "
                                      "failed title says why: no-result, search-refused, "
                                      "search-error, download-error, not-a-file-name, "
                                      "too-large, too-slow, interrupted), 2 for bad usage");
    CLI::Option* demo =
        app.add_flag("--demo", line.demo,
                     std::string("Run on the built-in sample site, in ") + kDemoFolderShown);
    // One positional: --batch's LIST, or the books that --epub and --utf8 convert.
    std::vector<std::string> positional;
    // All positional words gather here whatever the mode; which field they end up in is decided
    // only after parsing.
    CLI::Option* list =
        app.add_option("LIST", positional,
                       "With --batch: the list of titles (GBK, one per line); default 小说名.txt "
                       "in the folder. With --epub or --utf8 alone: the books (FILE...) to convert")
            ->excludes(demo);
    // expected(0, 1) lets --proxy stand without a value; that empty case is filled in and checked
    // after parsing.
    CLI::Option* proxy =
        app.add_option("--proxy", line.proxy,
                       "Download through this HTTP proxy (HOST:PORT); with --demo and no value, "
                       "through the sample site")
            ->expected(0, 1)
            ->needs(batch);
    CLI::Option* dir =
        app.add_option("--dir", line.dir, "Work and save in this folder instead of the current one")
            ->check(Existing(true))
            ->excludes(demo);

    // Kept as raw text and converted after parsing, so the helpers decide what is valid and the
    // errors use this program's own words.
    std::string maxSize;
    std::string maxTime;
    app.add_option("--max-size", maxSize,
                   "With --batch: end a download past SIZE bytes (K, M, G: KiB, MiB, GiB; "
                   "default 512M) and count the title failed")
        ->type_name("SIZE")
        ->needs(batch);
    app.add_option("--max-time", maxTime,
                   "With --batch: end a download that takes longer than SECONDS (decimals "
                   "allowed; default 1800) and count the title failed")
        ->type_name("SECONDS")
        ->needs(batch);

    // Big lists.
    app.add_flag("--skip-existing", line.skipExisting,
                 "With --batch: a title whose TITLE.txt exists and is not empty is neither "
                 "searched nor downloaded, and counts as skipped")
        ->needs(batch);
    app.add_flag("--retry-failed", line.retryFailed,
                 "With --batch and no LIST: try again the titles of the failure list "
                 "(【下载失败的小说】.txt), once each, in order; the list as it was is kept "
                 "as 【下载失败的小说】.txt.bak and the new one names the titles that failed again")
        ->needs(batch);
    app.add_option("--report", line.report,
                   "With --batch: write FILE (replaced) as JSON Lines, one object per title as it "
                   "ends: title, status (saved, failed, skipped), reason, httpStatus, source, "
                   "address, bytes, seconds")
        ->type_name("FILE")
        ->needs(batch);
    std::string searchInterval;
    std::string retries;
    std::string jobs;
    app.add_option("--search-interval", searchInterval,
                   "With --batch: the least time between two searches of one source, over all "
                   "jobs (decimals allowed; default: the source's own, else 0; never below the "
                   "source's own)")
        ->type_name("SECONDS")
        ->needs(batch);
    app.add_option("--retries", retries,
                   "With --batch: search a title again up to N times (0 to 10, default 2) when "
                   "the source refused it or could not be reached, waiting the interval (at "
                   "least 1 s) and twice as long before each next try, or what the source's "
                   "Retry-After asks")
        ->type_name("N")
        ->needs(batch);
    app.add_option("--jobs", jobs,
                   "With --batch: work on up to N titles at once (1 to 16, default 1), each "
                   "with its own search and download; each title's lines stay together")
        ->type_name("N")
        ->needs(batch);

    // Sources.
    app.add_option("--source", line.source,
                   "Search with this source (default: the built-in one); all: try every source in "
                   "order until one finds the title")
        ->needs(batch);
    CLI::Option* sourcesFile =
        app.add_option("--sources", line.sourcesFile,
                       "Read the sources from this file only (default: sources.json in the folder, "
                       "else in " +
                           std::string(kConfigFolderShown) + ")")
            ->check(Existing(false));
    // Printing the sources and ending cannot be combined with a batch or with the demo.
    CLI::Option* listSources =
        app.add_flag("--list-sources", line.listSources,
                     "Print the names of the sources, one a line, the built-in first, and end")
            ->excludes(batch)
            ->excludes(demo);

    CLI::Option* epub = app.add_flag(
        "--epub", line.epub,
        "Make TITLE.epub beside each book: EPUB 3 with a table of contents of its chapters and "
        "volumes. Alone: mojing-shuxia --epub FILE...; with --batch: each book once it is saved");
    CLI::Option* utf8 = app.add_flag(
        "--utf8", line.utf8,
        "Make TITLE.utf8.txt beside each book, its text in UTF-8 (read as GBK, GB18030, UTF-8 "
        "or UTF-16). Alone: mojing-shuxia --utf8 FILE...; with --batch: each book once it is "
        "saved");
    epub->excludes(demo);
    utf8->excludes(demo);
    try {
        // CLI11 throws a ParseError for --help and --version as well, so those runs also end in
        // the catch below.
        app.parse(argc, argv);
        // Only options actually given are converted; absent ones stay empty so the downloader's
        // defaults apply. "--max-size 0" converts to nothing and is reported as an error.
        if (app.count("--max-size") > 0) {
            line.maxSize = SizeInBytes(maxSize);
            if (!line.maxSize) {
                throw CLI::ValidationError("--max-size",
                                           "needs a positive number of bytes (K, M, G allowed)");
            }
        }
        if (app.count("--max-time") > 0) {
            line.maxTime = PositiveNumber(maxTime);
            if (!line.maxTime) {
                throw CLI::ValidationError("--max-time", "needs a positive number of seconds");
            }
        }
        if (app.count("--search-interval") > 0) {
            line.searchInterval = NonNegativeNumber(searchInterval);
            if (!line.searchInterval) {
                throw CLI::ValidationError("--search-interval",
                                           "needs a number of seconds, 0 or more");
            }
        }
        // Without --retries, line.retries keeps its default of 2; "11" or "-1" is out of range.
        if (app.count("--retries") > 0) {
            const std::optional<int> number = WholeNumber(retries, 0, 10);
            if (!number) throw CLI::ValidationError("--retries", "needs a whole number 0 to 10");
            line.retries = *number;
        }
        if (app.count("--jobs") > 0) {
            const std::optional<int> number = WholeNumber(jobs, 1, 16);
            if (!number) throw CLI::ValidationError("--jobs", "needs a whole number 1 to 16");
            line.jobs = *number;
        }
        // The failure list and a LIST would be two sources of titles, so giving both is refused.
        if (line.batch && line.retryFailed && !positional.empty()) {
            throw CLI::ValidationError("--retry-failed",
                                       "takes its titles from the failure list, not from a LIST");
        }
        // The list is checked to be an existing non-directory only in batch mode. A copy is passed
        // because the validator takes a modifiable string.
        if (line.batch) {
            if (positional.size() > 1) {
                throw CLI::ValidationError("LIST", "--batch takes one list of titles");
            }
            if (!positional.empty()) {
                std::string path = positional.front();
                const std::string problem = Existing(false)(path);
                if (!problem.empty()) throw CLI::ValidationError("LIST", problem);
                line.list = positional.front();
            }
        } else if (line.epub || line.utf8) {
            if (positional.empty()) {
                throw CLI::ValidationError("FILE", "--epub and --utf8 need the books to convert");
            }
            line.books = positional;
        } else if (list->count() > 0) {
            throw CLI::ValidationError("LIST", "needs --batch (or --epub / --utf8 for books)");
        }
        // A bare --proxy leaves the optional empty after parsing; an empty string is put in it to
        // mark the sample site's own proxy.
        if (proxy->count() > 0 && !line.proxy) line.proxy.emplace();
        // --dir and --sources serve only a batch or the source listing.
        for (CLI::Option* option : {dir, sourcesFile}) {
            if (option->count() > 0 && !line.batch && !line.listSources) {
                throw CLI::ValidationError(option->get_name(), "needs --batch or --list-sources");
            }
        }
        (void)listSources;
        // An empty proxy stands for the sample site, which exists only with --demo.
        if (line.proxy && line.proxy->empty() && !line.demo) {
            throw CLI::ValidationError("--proxy", "needs HOST:PORT (only --demo has its own)");
        }
    } catch (const CLI::ParseError& error) {
        // app.exit prints the help, the version or the error and returns CLI11's code, which is 0
        // for help and version; every nonzero code becomes 2, the bad-usage code.
        const int code = app.exit(error);
        return code == 0 ? 0 : 2;
    }
    return line;
}

}  // namespace mojing
