// A batch of 200 titles against the loopback site, and in the same run a shell loop doing the
// same work the way a user would script it: curl for the result page, grep and sed for the id,
// wget for the book. Prints both times and the ratio.
// Then 100 titles against a site that answers each search after 50 ms and each book after
// 300 ms: --batch with one job and with eight, and the shell loop, side by side.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "batch/batch_run.h"
#include "batch/console_window.h"
#include "batch/downloader.h"
#include "batch/name_lists.h"
#include "batch/program_folder.h"
#include "tests/fakes/recording_window.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_site.h"
#include "text/percent_encode.h"

namespace {

using mojing::test::Gbk;

constexpr int kTitles = 200;
constexpr const char* kSite = "www.bixia.example";

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Gives the site a result page and a book for each of count titles; returns the list (GBK) and
// the shell loop's input (encoded query, tab, UTF-8 title).
std::pair<std::string, std::string> FillSite(mojing::test::TestSite& site, int count,
                                             const std::string& book, int firstId) {
    std::string listGbk;
    std::string shellInput;
    for (int i = 0; i < count; ++i) {
        const std::string titleUtf8 = "测试书名" + std::to_string(firstId + i);
        const std::string query = mojing::PercentEncode(Gbk(titleUtf8));
        std::string page = "<html><head><style>body{margin:0}</style></head><body>";
        for (int filler = 0; filler < 40; ++filler)
            page += "<div>其他结果 " + std::to_string(filler) + "</div>";
        page += "<p class=\"res-linkinfo\"><cite>" + std::string(kSite) + "/text/" +
                std::to_string(firstId + i) + ".html</cite></p></body></html>";
        site.SetResultPage(query, page);
        site.SetBook(std::to_string(firstId + i), book);
        listGbk += Gbk(titleUtf8) + "\r\n";
        shellInput += query + "\t" + titleUtf8 + "\n";
    }
    return {listGbk, shellInput};
}

// The shell loop over input in folder; its time in seconds.
double ShellLoop(const mojing::test::TestSite& site, const std::filesystem::path& folder,
                 const std::string& input, int* exitCode) {
    mojing::test::WriteBytes(folder / "titles.tsv", input);
    const std::string script =
        "cd '" + folder.string() +
        "' && while IFS=$'\\t' read -r q title; do "
        "page=$(curl -s \"http://" +
        site.Host() + "/s?q=$q&ie=gbk&src=srp&site=" + kSite +
        "&rg=1\"); "
        "id=$(printf '%s' \"$page\" | grep -o 'res-linkinfo\"><cite>[^<]*/text/[^<]*\\.html</cite>'"
        " | head -n 1 | sed -E 's|.*/text/(.*)\\.html</cite>|\\1|'); "
        "wget -q -N \"http://" +
        site.Host() +
        "/packdown/fulltxt/$id.txt\" -O \"$title.txt\"; "
        "done < titles.tsv";
    setenv("MOJING_BENCH_SCRIPT", script.c_str(), 1);
    const auto start = std::chrono::steady_clock::now();
    *exitCode = std::system("bash -c \"$MOJING_BENCH_SCRIPT\"");
    return Seconds(std::chrono::steady_clock::now() - start);
}

int BooksIn(const std::filesystem::path& folder, std::size_t size) {
    int books = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".txt" && entry.file_size() == size) ++books;
    }
    return books;
}

// --batch over the list with jobs at once, its output thrown away; its time in seconds.
double ConsoleRun(const std::filesystem::path& folder, const std::string& listGbk, int jobs) {
    mojing::test::WriteBytes(folder / "list.txt", listGbk);
    std::FILE* nowhere = std::fopen("/dev/null", "w");
    mojing::ConsoleBatchSettings settings;
    settings.jobs = jobs;
    const auto start = std::chrono::steady_clock::now();
    mojing::RunConsoleBatch(folder.string(), (folder / "list.txt").string(), std::nullopt, nowhere,
                            nowhere, settings);
    const double seconds = Seconds(std::chrono::steady_clock::now() - start);
    std::fclose(nowhere);
    std::filesystem::remove(folder / "list.txt");
    return seconds;
}

// 100 titles on a far site: one job against eight, and one job against the shell loop.
bool FarSite() {
    constexpr int kFarTitles = 100;
    constexpr double kSearchMs = 50;
    constexpr double kBookMs = 300;
    mojing::test::TestSite site;
    setenv("MOJING_SEARCH_HOST", site.Host().c_str(), 1);
    setenv("MOJING_DOWNLOAD_HOST", site.Host().c_str(), 1);
    site.SetLatency(std::chrono::milliseconds(50), std::chrono::milliseconds(300));
    const std::string book(50 * 1024, 'x');
    const auto [listGbk, shellInput] = FillSite(site, kFarTitles, book, 5000);

    mojing::test::TempDir one;
    mojing::test::TempDir eight;
    mojing::test::TempDir loop;
    const double oneSeconds = ConsoleRun(one.path(), listGbk, 1);
    const double eightSeconds = ConsoleRun(eight.path(), listGbk, 8);
    int rc = 0;
    const double loopSeconds = ShellLoop(site, loop.path(), shellInput, &rc);
    std::filesystem::remove(loop / "titles.tsv");

    const int oneBooks = BooksIn(one.path(), book.size());
    const int eightBooks = BooksIn(eight.path(), book.size());
    const int loopBooks = BooksIn(loop.path(), book.size());
    const double latency = (kSearchMs + kBookMs) / 1000;
    const double onePerTitle = oneSeconds / kFarTitles;
    const double loopPerTitle = loopSeconds / kFarTitles;
    std::printf("\n%d titles, searches answered after %.0f ms, books after %.0f ms (50 KiB)\n",
                kFarTitles, kSearchMs, kBookMs);
    std::printf("  --batch --jobs 1 : %8.3f s  (%d books, %.1f ms a title)\n", oneSeconds, oneBooks,
                onePerTitle * 1000);
    std::printf("  --batch --jobs 8 : %8.3f s  (%d books)\n", eightSeconds, eightBooks);
    std::printf("  shell loop       : %8.3f s  (%d books, exit %d, %.1f ms a title)\n", loopSeconds,
                loopBooks, rc, loopPerTitle * 1000);
    std::printf("  speed-up 8 jobs  : %8.2f x  (goal >= 6)\n", oneSeconds / eightSeconds);
    std::printf(
        "  sequential overhead against the loop, (jobs 1 - loop) / loop : %6.3f  (goal <= 0.25)\n",
        (oneSeconds - loopSeconds) / loopSeconds);
    std::printf("  time beyond the site's %.0f ms a title: jobs 1 %.1f ms, loop %.1f ms\n",
                latency * 1000, (onePerTitle - latency) * 1000, (loopPerTitle - latency) * 1000);
    return oneBooks == kFarTitles && eightBooks == kFarTitles && loopBooks == kFarTitles;
}

}  // namespace

int main() {
    mojing::test::TestSite site;
    unsetenv("http_proxy");
    setenv("MOJING_SEARCH_HOST", site.Host().c_str(), 1);
    setenv("MOJING_NOVEL_SITE_HOST", kSite, 1);
    setenv("MOJING_DOWNLOAD_HOST", site.Host().c_str(), 1);

    const std::string book(50 * 1024, 'x');
    const auto [listGbk, shellInput] = FillSite(site, kTitles, book, 1000);

    mojing::test::TempDir ours;
    mojing::test::TempDir theirs;

    // Ours: the program's own batch run, one downloader process per title.
    double oursSeconds = 0;
    {
        mojing::test::ScopedWorkingDirectory cwd(ours.path());
        mojing::SetProgramDirectory(ours.path().string());
        mojing::CreateNameLists();
        mojing::test::WriteBytes(ours / "list.txt", listGbk);
        mojing::LoadNameList("list.txt");
        mojing::test::RecordingWindow window;
        // The downloader reports on our standard error; keep the figures readable.
        const int savedStderr = dup(2);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 2);
        const auto start = std::chrono::steady_clock::now();
        mojing::RunBatch(mojing::BatchMode::Normal, window);
        oursSeconds = Seconds(std::chrono::steady_clock::now() - start);
        dup2(savedStderr, 2);
        close(devNull);
        close(savedStderr);
        mojing::DeleteDownloader();
    }

    // Theirs: a shell loop.
    int rc = 0;
    const double theirsSeconds = ShellLoop(site, theirs.path(), shellInput, &rc);
    std::filesystem::remove(theirs / "titles.tsv");
    const int oursBooks = BooksIn(ours.path(), book.size());
    const int theirBooks = BooksIn(theirs.path(), book.size());
    std::printf("batch of %d titles (50 KiB books) on loopback\n", kTitles);
    std::printf("  mojing RunBatch : %8.3f s  (%d books)\n", oursSeconds, oursBooks);
    std::printf("  shell loop      : %8.3f s  (%d books, exit %d)\n", theirsSeconds, theirBooks,
                rc);
    std::printf("  ratio ours/loop : %8.3f  (goal <= 0.6)\n", oursSeconds / theirsSeconds);
    const bool farWhole = FarSite();
    return oursBooks == kTitles && theirBooks == kTitles && farWhole ? 0 : 1;
}
