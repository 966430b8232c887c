/*
 * Builds what the demo's sample site serves and the files a demo run reads. FillDemoSite walks the
 * demo titles and the placement table in step, index by index. Each title gets a search result
 * page, and a book made by SampleBook is stored under every id its result page leads to. Two
 * titles also get the sample sources' engines as fixed SiteAnswer entries. WriteDemoSources and
 * PrepareDemoFolder write the sources file and the title list. DemoSite starts a SampleSite, fills
 * it using its own host and points the configured host variables at it.
 */
#include "demo/demo_site.h"

#include <cstdint>
#include <cstdlib>

#include "batch/audit.h"
#include "batch/name_lists.h"
#include "platform/file_system.h"
#include "text/code_page_conversion.h"
#include "text/percent_encode.h"

namespace mojing::demo {
namespace {

// The sentences SampleBook draws from; each paragraph takes two to four of them, and repeats are
// allowed.
constexpr std::string_view kSentences[] = {
    "晨雾从山脚慢慢升起，把整座小镇裹进一片灰白。",
    "他推开木门，院子里的桂花已经落了一地。",
    "老掌柜把算盘拨得噼啪作响，却始终没有抬头。",
    "远处传来几声犬吠，随后又归于寂静。",
    "她把信纸折成小小的方块，塞进了袖口。",
    "河面上漂着几盏纸灯，火光在水中轻轻摇晃。",
    "少年握紧手中的木剑，心里默数着对方的脚步。",
    "风从窗缝里钻进来，吹得烛火忽明忽暗。",
    "书架最上层落满了灰，只有一本旧册子像是常被翻动。",
    "集市上人声鼎沸，卖糖人的摊子前挤满了孩子。",
    "雨下了整整一夜，到天亮时才渐渐停歇。",
    "师父说过，剑快不如心定。",
    "他在地图上画了一个圈，那是明天要去的地方。",
    "茶已经凉了，可谁也没有起身去添水。",
    "山道尽头有一座破庙，檐角挂着生锈的铜铃。",
    "她笑了笑，没有回答，只是把灯芯挑亮了一些。",
    "马车在石板路上颠簸，车轮声一下一下敲在心上。",
    "城墙上的旗帜被风扯得猎猎作响。",
    "他忽然想起小时候在河边捉鱼的那个夏天。",
    "夜色渐深，街上的灯笼一盏接一盏熄灭。",
    "掌心的伤口还在隐隐作痛，他却顾不上了。",
    "那只白猫蹲在墙头，冷冷地看着院中的一切。",
    "账本上的数字对不上，少了整整三十两银子。",
    "钟声从山顶传来，惊起了一群栖鸟。",
};

// Chapter headings are drawn from these with repeats, so the 24 chapters reuse the 12 names.
constexpr std::string_view kChapterNames[] = {
    "初到小镇", "旧书铺", "雨夜来客", "山中古庙", "集市风波", "灯下长谈",
    "远行",     "渡口",   "故人",     "迷雾",     "归途",     "尾声",
};

// With 12 paragraphs per chapter a book has 24 × 13 lines, plus the title, a blank line and the
// closing line: 315 lines.
constexpr int kChapters = 24;
constexpr int kParagraphsPerChapter = 12;

// Where each title's book lives on the download server; a fallback title's book page gives
// the normal mode "<a>/<b>" and the proxy mode "<a>".
struct Placement {
    std::string_view textPage;
    std::string_view bookDirectory;
    std::string_view bookNumber;
};
// One entry per demo title, matched by index: FillDemoSite reads kPlacements[i] for
// DemoTitles()[i], so both must keep the same order and count. TextPage titles fill only textPage,
// Fallback titles only directory and number, and the last title none.
constexpr Placement kPlacements[] = {
    {"1001", "", ""}, {"1002", "", ""}, {"", "27", "2701"}, {"", "31", "3105"}, {"", "", ""},
};

// A small linear congruential generator: the books need variety, not randomness.
class Picker {
  public:
    // Folds each seed byte into the state, so equal titles give equal sequences and therefore
    // equal books.
    explicit Picker(std::string_view seed) {
        for (unsigned char byte : seed) state_ = state_ * 131 + byte;
    }
    // Advances the state and reduces its high bits modulo bound, giving a value in [0, bound).
    std::size_t Next(std::size_t bound) {
        state_ = state_ * 6364136223846793005u + 1442695040888963407u;
        return static_cast<std::size_t>(state_ >> 33) % bound;
    }

  private:
    std::uint64_t state_ = 1469598103934665603u;
};

// Builds the UTF-8 page the search engine returns. A TextPage result cites
// novelSiteHost/text/<textPage>.html. A Fallback result puts the title in both orders around 最新章节,
// so each mode's key is present, and cites /b/<directory>/<number>/index.html instead. None yields
// a page with neither.
std::string ResultPage(std::string_view title, std::string_view novelSiteHost,
                       const Placement& placement, DemoTitle::Result result) {
    const std::string t(title);
    const std::string cite = "<p class=\"res-linkinfo\"><cite>" + std::string(novelSiteHost);
    switch (result) {
        case DemoTitle::Result::TextPage:
            return "<html><body><h3><a href=\"#\"><em>" + t + "</em>全文阅读</a></h3>\n" + cite +
                   "/text/" + std::string(placement.textPage) +
                   ".html</cite></p>\n</body></html>\n";
        case DemoTitle::Result::Fallback:
            return "<html><body><h3><a href=\"#\"><em>" + t +
                   "</em>最新章节</a></h3>\n<p>最新章节,<em>" + t + "</em> 笔下文学</p>\n" + cite +
                   "/b/" + std::string(placement.bookDirectory) + "/" +
                   std::string(placement.bookNumber) + "/index.html</cite></p>\n</body></html>\n";
        case DemoTitle::Result::None:
            break;
    }
    return "<html><body><p>没有找到与“" + t + "”相关的结果。</p></body></html>\n";
}

// The hosts of the sample sources file, which the demo points at its own site.
constexpr std::string_view kSampleHosts[] = {"books.example.com", "zhujian.example.net"};

// Searching resumes after the inserted text, so a replacement that contains from is not rescanned:
// ReplaceAll("a.b", ".", "..") gives "a..b".
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The first sample source: a GET with the UTF-8 title, a UTF-8 page, a marker.
void FillFirstSampleEngine(SampleSite& site, std::string_view titleUtf8, std::string_view id,
                           const std::string& book) {
    // SetAnswer matches the target byte for byte, so the GBK title must be percent-encoded exactly
    // as the client encodes it for this engine.
    const std::string target =
        "/search?kw=" + PercentEncode(Utf8ToGbk(titleUtf8), false, true) + "&type=book";
    SiteAnswer page;
    page.bytes = "<html><body><div class=\"book-result\">\n<h3>" + std::string(titleUtf8) +
                 "</h3>\n<a class=\"book-link\" href=\"/book/" + std::string(id) +
                 ".html\">开始阅读</a>\n</div></body></html>\n";
    site.SetAnswer("GET", target, "", page);
    // The book itself, already GBK, is served under /download/<id>.txt.
    site.SetAnswer("GET", "/download/" + std::string(id) + ".txt", "",
                   {200, book, "text/plain; charset=gbk", {}});
}

// The second: a posted form with the GBK title, answered with a redirect to the book's page in
// GBK.
void FillSecondSampleEngine(SampleSite& site, std::string_view titleUtf8, std::string_view a,
                            std::string_view b, const std::string& book) {
    const std::string bookPage = "/book/" + std::string(a) + "/" + std::string(b) + "/";
    // Answered only when the posted body matches this string exactly; the 302 sends the client on
    // to the book page set below.
    site.SetAnswer("POST", "/modules/search.php",
                   "searchkey=" + PercentEncode(Utf8ToGbk(titleUtf8)) + "&searchtype=articlename",
                   {302, "", "text/html", {{"Location", bookPage}}});
    SiteAnswer page;
    page.contentType = "text/html; charset=gbk";
    // The whole page, markup included, is converted to GBK to match its declared charset; og:url
    // names the second sample host followed by the book page path.
    page.bytes = Utf8ToGbk("<html><head><meta property=\"og:url\" content=\"http://" +
                           std::string(kSampleHosts[1]) + bookPage + "\"></head><body><h1>" +
                           std::string(titleUtf8) + "</h1></body></html>\n");
    site.SetAnswer("GET", bookPage, "", page);
    site.SetAnswer("GET", "/txt/" + std::string(a) + "/" + std::string(b) + ".txt", "",
                   {200, book, "text/plain; charset=gbk", {}});
}

// The third setenv argument is 1, so an existing value in the environment is overwritten.
void SetHost(const char* variable, const std::string& value) { setenv(variable, value.c_str(), 1); }

}  // namespace

// Built once on first call; the order must match kPlacements and is the order PrepareDemoFolder
// writes into the list.
const std::vector<DemoTitle>& DemoTitles() {
    static const std::vector<DemoTitle> titles = {
        {"墨海听潮", DemoTitle::Result::TextPage}, {"青灯夜读", DemoTitle::Result::TextPage},
        {"云岭书声", DemoTitle::Result::Fallback}, {"北窗寒梅", DemoTitle::Result::Fallback},
        {"无名残卷", DemoTitle::Result::None},
    };
    return titles;
}

std::string SampleBook(std::string_view titleUtf8) {
    Picker picker(titleUtf8);
    // The book is assembled in UTF-8 with CR LF line ends and converted to GBK once, at the end.
    std::string book = std::string(titleUtf8) + "\r\n\r\n";
    for (int chapter = 1; chapter <= kChapters; ++chapter) {
        book += "第" + std::to_string(chapter) + "章 " +
                std::string(kChapterNames[picker.Next(std::size(kChapterNames))]) + "\r\n";
        for (int paragraph = 0; paragraph < kParagraphsPerChapter; ++paragraph) {
            book += "　　";
            // Next(3) returns 0 to 2, so a paragraph has 2 to 4 sentences.
            const std::size_t sentences = 2 + picker.Next(3);
            for (std::size_t i = 0; i < sentences; ++i) {
                book += kSentences[picker.Next(std::size(kSentences))];
            }
            book += "\r\n";
        }
    }
    book += "（全书完）\r\n";
    return Utf8ToGbk(book);
}

void FillDemoSite(SampleSite& site, std::string_view novelSiteHost) {
    const auto& titles = DemoTitles();
    for (std::size_t i = 0; i < titles.size(); ++i) {
        const DemoTitle& title = titles[i];
        // Indexed in step with titles; kPlacements must have at least as many entries as
        // DemoTitles.
        const Placement& placement = kPlacements[i];
        // The page is keyed by the percent-encoded GBK title, since the site compares the raw q
        // value.
        site.SetResultPage(PercentEncode(Utf8ToGbk(title.utf8)),
                           ResultPage(title.utf8, novelSiteHost, placement, title.result));
        const std::string book = SampleBook(title.utf8);
        if (!placement.textPage.empty()) site.SetBook(std::string(placement.textPage), book);
        // A Fallback title's book is stored under both "<directory>/<number>" and "<directory>",
        // the two ids the modes derive from the book page.
        if (!placement.bookDirectory.empty()) {
            site.SetBook(
                std::string(placement.bookDirectory) + "/" + std::string(placement.bookNumber),
                book);
            site.SetBook(std::string(placement.bookDirectory), book);
        }
        // The last title has an empty placement and a None result, so only the first sample engine
        // leads to its book.
        if (i == titles.size() - 1) FillFirstSampleEngine(site, title.utf8, "3301", book);
        // The second title is also known to the second sample engine, besides its text page.
        if (i == 1) FillSecondSampleEngine(site, title.utf8, "8", "8123", book);
    }
}

bool WriteDemoSources(std::string_view folder, std::string_view host) {
    std::string json(SampleSourcesJson());
    // Both sample hosts are replaced, so both engines in the written file reach the demo site.
    for (std::string_view sampleHost : kSampleHosts) json = ReplaceAll(json, sampleHost, host);
    return platform::CreateAlwaysAndWrite(
        std::string(folder) + "/sources.json",
        {reinterpret_cast<const unsigned char*>(json.data()), json.size()}, 0644);
}

bool PrepareDemoFolder(std::string_view folder) {
    if (!platform::MakeDirectories(folder)) return false;
    const std::string prefix = std::string(folder) + "/";
    std::string list;
    for (const DemoTitle& title : DemoTitles()) {
        const std::string gbk = Utf8ToGbk(title.utf8);
        // Delete results are ignored: a book left by an earlier run may simply not exist.
        platform::DeleteFile(prefix + gbk + ".txt");
        list += gbk + "\r\n";
    }
    platform::DeleteFile(prefix + FailureListName());
    return platform::CreateAlwaysAndWrite(
        prefix + std::string(kDefaultListName),
        {reinterpret_cast<const unsigned char*>(list.data()), list.size()}, 0644);
}

DemoSite::DemoSite() {
    // site_ is constructed and bound before this body runs, so its host is already known here.
    const std::string host = site_.Host();
    FillDemoSite(site_, host);
    // These variables point the program's search, novel site and download hosts at the demo site
    // and set the search source tag to "demo".
    SetHost("MOJING_SEARCH_HOST", host);
    SetHost("MOJING_SEARCH_SOURCE_TAG", "demo");
    SetHost("MOJING_NOVEL_SITE_HOST", host);
    SetHost("MOJING_DOWNLOAD_HOST", host);
}

}  // namespace mojing::demo
