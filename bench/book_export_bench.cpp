// A 20 MB GBK book of 2,000 chapters made into an EPUB, and in the same run iconv turning the
// same file into UTF-8. Each runs in a child process of its own, so that its time and its peak
// memory (getrusage of the child) are its own. Prints both, and the ratios to iconv and to the
// book's size.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "batch/book_export.h"
#include "tests/support/temp_dir.h"

namespace {

using mojing::test::Gbk;

constexpr std::size_t kBookBytes = 20 * 1000 * 1000;
constexpr int kChapters = 2000;
constexpr int kRounds = 3;

// Text that compresses about as well as a real novel: characters drawn from a few hundred
// common ones, the frequent ones more often, in sentences of varied length.
std::string GeneratedBook() {
    const std::string common =
        Gbk("的一是了我不人在他有这个上们来到时大地为子中你说生国年着就那和要她出也得里后自以会家可"
            "下而过"
            "天去能对小多然于心学么之都好看起发当没成只如事把还用第样道想作种开美总从无情己面最女但"
            "现前些所"
            "同日手又行意动方期它头经长儿回位分爱老因很给名法间斯知世什两次使身者被高已亲其进此话常"
            "与活正感"
            "见明问力理尔点文几定本公特做外孩相西果走将月十实向声车全信重三机工物气每并别真打太新比"
            "才便夫再"
            "书部水像眼等体却加电主界门利海受听表德少克代员许稳先口由死安写性马光白或住难望教命花结"
            "乐色更拉"
            "东神记处让母父应直字场平报友关放至张认接告入笑内英军候民岁往何度山觉路带万男边风解叫任"
            "金快原吃"
            "妈变通师立象数四失满战远格士音轻目条呢病始达深完今提求清王化空业思切怎非找片罗钱种吗语"
            "元喜曾离"
            "飞科言干流欢约各即指合反题必该论交终林请医晚制球决系传画保读运及则房早院量苦火布品近坐"
            "产答星精"
            "视五连司巴奇管类未朋且婚台夜青北队久乎越观落尽形影红爸百令周吧识步希亚术留市半热送兴造"
            "谈容极随");
    std::vector<std::string> characters;
    for (std::size_t i = 0; i + 1 < common.size(); i += 2)
        characters.push_back(common.substr(i, 2));
    const std::vector<std::string> marks = {Gbk("，"), Gbk("，"), Gbk("。"), Gbk("！"), Gbk("？")};
    std::string book = Gbk("长风万里\r\n作者：测试\r\n\r\n简介：一本用来测量速度的书。\r\n\r\n");
    const std::size_t perChapter = kBookBytes / kChapters;
    unsigned seed = 1;
    auto next = [&seed](unsigned range) {
        seed = seed * 1103515245 + 12345;
        return (seed >> 8) % range;
    };
    for (int chapter = 1; chapter <= kChapters; ++chapter) {
        if (chapter % 200 == 1)
            book += Gbk("第" + std::to_string(chapter / 200 + 1) + "卷 远行\r\n");
        book += Gbk("第" + std::to_string(chapter) + "章 风起之时\r\n");
        const std::size_t end = book.size() + perChapter;
        while (book.size() < end) {
            book += Gbk("　　");
            for (unsigned sentence = 0, sentences = 1 + next(6); sentence < sentences; ++sentence) {
                for (unsigned i = 0, length = 4 + next(20); i < length; ++i) {
                    // The square of a uniform pick favours the characters at the front.
                    const unsigned pick = next(characters.size());
                    book += characters[pick * pick / characters.size()];
                }
                book += marks[next(marks.size())];
            }
            book += "\r\n";
        }
    }
    return book;
}

struct Measure {
    double seconds = 0;     // wall-clock time, the best round
    double cpuSeconds = 0;  // user and system time, the best round
    long peakKiB = 0;
    int status = -1;
};

// Runs argv with standard output into outPath; the best time and the highest peak of the rounds.
Measure Run(const std::vector<std::string>& arguments, const std::string& outPath) {
    Measure best;
    best.seconds = 1e9;
    best.cpuSeconds = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || dup2(out, 1) < 0) _exit(126);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        struct rusage usage {};
        if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return best;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best.seconds = std::min(best.seconds, seconds);
        const double cpu =
            static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        best.cpuSeconds = std::min(best.cpuSeconds, cpu);
        best.peakKiB = std::max(best.peakKiB, usage.ru_maxrss);
        best.status = status;
        if (status != 0) return best;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--export") {
        return mojing::ConvertBooks({argv[2]}, {.epub = true}, stdout, stderr);
    }
    mojing::test::TempDir folder;
    const std::string bookPath = (folder / "长风万里.txt").string();
    // Made in a child: a child shares its parent's pages until it runs another program, and the
    // kernel counts those in its peak, so the parent stays small.
    const pid_t maker = fork();
    if (maker == 0) {
        mojing::test::WriteBytes(bookPath, GeneratedBook());
        _exit(0);
    }
    int made = -1;
    if (maker < 0 || waitpid(maker, &made, 0) != maker || made != 0) return 1;
    const double mib = static_cast<double>(std::filesystem::file_size(bookPath)) / (1 << 20);
    std::printf("book: %.1f MiB GBK, %d chapters in %d volumes\n", mib, kChapters, kChapters / 200);

    const Measure ours =
        Run({"/proc/self/exe", "--export", bookPath}, (folder / "ours.out").string());
    const Measure iconv =
        Run({"iconv", "-f", "GB18030", "-t", "UTF-8", bookPath}, (folder / "iconv.out").string());
    if (ours.status != 0 || iconv.status != 0) {
        std::fprintf(stderr, "a run failed: ours %d, iconv %d\n", ours.status, iconv.status);
        return 1;
    }
    const double epubMiB =
        static_cast<double>(std::filesystem::file_size(folder / "长风万里.epub")) / (1 << 20);
    std::printf("to EPUB (%.1f MiB):  %.3f s (CPU %.3f s), peak %.1f MiB\n", epubMiB, ours.seconds,
                ours.cpuSeconds, ours.peakKiB / 1024.0);
    std::printf("iconv to UTF-8:     %.3f s (CPU %.3f s), peak %.1f MiB\n", iconv.seconds,
                iconv.cpuSeconds, iconv.peakKiB / 1024.0);
    std::printf(
        "time: %.2fx iconv's (CPU: %.2fx; goal: within 5x); peak memory: %.2fx the book "
        "(goal: under 4x)\n",
        ours.seconds / iconv.seconds, ours.cpuSeconds / iconv.cpuSeconds,
        ours.peakKiB / 1024.0 / mib);
    return 0;
}
