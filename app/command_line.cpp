#include "app/command_line.h"

#include <CLI/CLI.hpp>
#include <iostream>

namespace mojing {

std::variant<CommandLine, int> ParseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    CLI::App app(
        "墨鲸书匣 downloads whole web novels as plain-text files, in batch. Without "
        "arguments it opens its window.",
        "mojing-shuxia");
    // The second line names the wget built in, whose source goes with the program.
    app.set_version_flag(
        "--version", std::string("墨鲸书匣 ") + MOJING_VERSION + "\n" + MOJING_WGET_VERSION_LINE);
    CLI::Option* batch = app.add_flag("--batch", line.batch,
                                      "Download the list without a window; exit code 0 when every "
                                      "title was saved, 1 when any failed, 2 for bad usage");
    CLI::Option* demo =
        app.add_flag("--demo", line.demo,
                     "Run on the built-in sample site, in $XDG_CACHE_HOME/mojing-shuxia/demo");
    // One positional: --batch's LIST, or the books that --epub and --utf8 convert.
    std::vector<std::string> positional;
    CLI::Option* list =
        app.add_option("LIST", positional,
                       "With --batch: the list of titles (GBK, one per line); default 小说名.txt "
                       "in the folder. With --epub or --utf8 alone: the books (FILE...) to convert")
            ->excludes(demo);
    CLI::Option* proxy =
        app.add_option("--proxy", line.proxy,
                       "Download through this HTTP proxy (HOST:PORT); with --demo and no value, "
                       "through the sample site")
            ->expected(0, 1)
            ->needs(batch);
    CLI::Option* dir =
        app.add_option("--dir", line.dir, "Work and save in this folder instead of the current one")
            ->check(CLI::ExistingDirectory)
            ->excludes(demo);

    // Sources.
    app.add_option("--source", line.source,
                   "Search with this source (default: the built-in one); all: try every source in "
                   "order until one finds the title")
        ->needs(batch);
    CLI::Option* sourcesFile =
        app.add_option("--sources", line.sourcesFile,
                       "Read the sources from this file only (default: sources.json in the folder, "
                       "else in $XDG_CONFIG_HOME/mojing-shuxia)")
            ->check(CLI::ExistingFile);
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
        app.parse(argc, argv);
        if (line.batch) {
            if (positional.size() > 1) {
                throw CLI::ValidationError("LIST", "--batch takes one list of titles");
            }
            if (!positional.empty()) {
                const std::string problem = CLI::ExistingFile(positional.front());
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
        if (proxy->count() > 0 && !line.proxy) line.proxy.emplace();
        for (CLI::Option* option : {dir, sourcesFile}) {
            if (option->count() > 0 && !line.batch && !line.listSources) {
                throw CLI::ValidationError(option->get_name(), "needs --batch or --list-sources");
            }
        }
        (void)listSources;
        if (line.proxy && line.proxy->empty() && !line.demo) {
            throw CLI::ValidationError("--proxy", "needs HOST:PORT (only --demo has its own)");
        }
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error);
        return code == 0 ? 0 : 2;
    }
    return line;
}

}  // namespace mojing
