/*
 * Tests reading source definitions from JSON and looking up download addresses with them.
 * ParseSources turns JSON text into the sound sources plus one GBK problem line per fault; the
 * tests convert those lines to UTF-8 to compare them with literals. FindSourcesFile picks the
 * file, and AllSources puts the built-in source before the file's sources. The SourceLookup
 * fixture serves canned answers from a loopback test site and puts the title in a recording
 * window's edit box. It runs LookUpDownloadAddress over a list of sources, checking addresses,
 * failure reasons, the requests sent and the spacing of searches.
 */
#include "batch/sources.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "batch/address_lookup.h"
#include "batch/search_pacer.h"
#include "platform/http_client.h"
#include "tests/fakes/recording_window.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_site.h"
#include "text/code_page_conversion.h"
#include "text/percent_encode.h"
#include "text/regex_object.h"

namespace mojing {
namespace {

using test::Gbk;
using Fields = std::vector<std::pair<std::string, std::string>>;

// One source as JSON: a sound one, with fields changed, added, or (given "") left out.
std::string Entry(const Fields& changes = {}) {
    // Each default value is already JSON text, quotes included, so a change must also give JSON: a
    // quoted string, a number, an array or an object.
    Fields fields = {{"name", R"j("甲")j"},
                     {"search", R"j("http://h.test/s?q={query}")j"},
                     {"pattern", R"j("id=(\\d+)")j"},
                     {"download", R"j("http://h.test/d/{id}.txt")j"}};
    // A change to a name already present replaces its value in place, so the field keeps its
    // position.
    for (const auto& [name, value] : changes) {
        auto field = std::find_if(fields.begin(), fields.end(),
                                  [&](const auto& f) { return f.first == name; });
        // A name not among the defaults is appended, so added fields come after download.
        if (field == fields.end()) {
            fields.emplace_back(name, value);
        } else if (value.empty()) {
            fields.erase(field);
        } else {
            field->second = value;
        }
    }
    std::string json = "{";
    for (const auto& [name, value] : fields) {
        // json.size() > 1 once something follows the opening brace, so only fields after the first
        // get the comma before them.
        json += (json.size() > 1 ? ", \"" : "\"") + name + "\": " + value;
    }
    return json + "}";
}

// Problem lines come back in GBK; converting them lets them be compared with the UTF-8 literals
// here.
std::vector<std::string> Utf8Lines(const std::vector<std::string>& gbkLines) {
    std::vector<std::string> lines;
    for (const std::string& line : gbkLines) lines.push_back(GbkToUtf8(line));
    return lines;
}

TEST(SourcesFile, EachFaultGivesOneLineNamingFileSourceFieldAndFault) {
    struct Case {
        const char* name;
        std::string json;
        std::string line;  // after "/conf/sources.json: "; a leading part of the line
    };
    // A sound source with another name, put first so that the nameless source after it is reported
    // by its position, #2.
    const std::string second = Entry({{"name", R"j("乙")j"}});
    // A source with a readable name is named in quotes, and one without a name is named by its
    // 1-based position. Fields inside an object are joined with a dot, and array elements take [n]
    // counted from 1. The twice-given marker is built by inserting a second marker right after the
    // opening brace, and the name given as a number is reported as source #1.
    const Case cases[] = {
        {"not JSON", "[" + Entry() + ",", "not JSON: "},
        {"not UTF-8", "[" + Entry({{"name", "\"\xD7\xD3\""}}) + "]", "not JSON: "},
        {"not an array", Entry(), "the top level must be an array of sources"},
        {"not an object", "[" + Entry() + ", 7]", "source #2: must be an object"},
        {"required field missing", "[" + Entry({{"pattern", ""}}) + "]",
         "source \"甲\", field \"pattern\": is missing"},
        {"no name: its position", "[" + second + ", " + Entry({{"name", ""}}) + "]",
         "source #2, field \"name\": is missing"},
        {"duplicate name", "[" + Entry() + ", " + Entry() + "]",
         "source \"甲\", field \"name\": is already the name of an earlier source"},
        {"built-in's name", "[" + Entry({{"name", R"j("笔下文学")j"}}) + "]",
         "source \"笔下文学\", field \"name\": is reserved"},
        {"all", "[" + Entry({{"name", R"j("all")j"}}) + "]",
         "source \"all\", field \"name\": is reserved"},
        {"unknown query encoding", "[" + Entry({{"queryEncoding", R"j("big5")j"}}) + "]",
         "source \"甲\", field \"queryEncoding\": \"big5\" is not known"},
        {"unknown page encoding", "[" + Entry({{"pageEncoding", R"j("latin1")j"}}) + "]",
         "source \"甲\", field \"pageEncoding\": \"latin1\" is not known"},
        {"unknown method", "[" + Entry({{"method", R"j("PUT")j"}}) + "]",
         "source \"甲\", field \"method\": \"PUT\" is not known"},
        {"unknown mode",
         "[" +
             Entry({{"fallbacks", R"j([{"mode": "fast", "key": "{title}", "pattern": "(a)"}])j"}}) +
             "]",
         "source \"甲\", field \"fallbacks[1].mode\": \"fast\" is not known"},
        {"search without {query}", "[" + Entry({{"search", R"j("http://h.test/s")j"}}) + "]",
         "source \"甲\", field \"search\": lacks its placeholder {query}"},
        {"POST body without {query}",
         "[" +
             Entry({{"search", R"j("http://h.test/s")j"},
                    {"method", R"j("POST")j"},
                    {"body", R"j("q=x")j"}}) +
             "]",
         "source \"甲\", field \"body\": lacks its placeholder {query}"},
        {"body with GET", "[" + Entry({{"body", R"j("q={query}")j"}}) + "]",
         "source \"甲\", field \"body\": is sent only with"},
        {"download without {id}", "[" + Entry({{"download", R"j("http://h.test/d.txt")j"}}) + "]",
         "source \"甲\", field \"download\": lacks its placeholder {id}"},
        {"fallback key without {title}",
         "[" + Entry({{"fallbacks", R"j([{"key": "最新章节", "pattern": "(a)"}])j"}}) + "]",
         "source \"甲\", field \"fallbacks[1].key\": lacks its placeholder {title}"},
        {"id without a group", "[" + Entry({{"id", R"j("book")j"}}) + "]",
         "source \"甲\", field \"id\": lacks its placeholder"},
        {"id names a group the pattern lacks", "[" + Entry({{"id", R"j("{1}/{2}")j"}}) + "]",
         "source \"甲\", field \"id\": names group {2}, but the pattern has 1"},
        {"https address", "[" + Entry({{"search", R"j("https://h.test/s?q={query}")j"}}) + "]",
         "source \"甲\", field \"search\": must be an http:// address"},
        {"download elsewhere", "[" + Entry({{"download", R"j("ftp://h.test/{id}")j"}}) + "]",
         "source \"甲\", field \"download\": must be an http:// address"},
        {"pattern the engine rejects", "[" + Entry({{"pattern", R"j("id=(\\d+")j"}}) + "]",
         "source \"甲\", field \"pattern\": is a bad pattern: the engine rejects it"},
        {"lookbehind", "[" + Entry({{"pattern", R"j("(?<=id=)(\\d+)")j"}}) + "]",
         "source \"甲\", field \"pattern\": is a bad pattern: lookbehind"},
        {"bad fallback pattern",
         "[" + Entry({{"fallbacks", R"j([{"key": "{title}", "pattern": "(?i)(a)"}])j"}}) + "]",
         "source \"甲\", field \"fallbacks[1].pattern\": is a bad pattern: inline flags"},
        {"unknown field", "[" + Entry({{"patern", R"j("x")j"}}) + "]",
         "source \"甲\", field \"patern\": is not a field of a source"},
        {"unknown fallback field",
         "[" + Entry({{"fallbacks", R"j([{"key": "{title}", "pattern": "(a)", "ids": "{1}"}])j"}}) +
             "]",
         "source \"甲\", field \"fallbacks[1].ids\": is not a field of a source"},
        {"field given twice",
         "[" + Entry({{"marker", R"j("a")j"}}).insert(1, R"j("marker": "b", )j") + "]",
         "source #1, field \"marker\": is given twice"},
        {"interval below 0", "[" + Entry({{"searchInterval", "-1"}}) + "]",
         "source \"甲\", field \"searchInterval\": must be from 0 to 3600 seconds"},
        {"interval above an hour", "[" + Entry({{"searchInterval", "3600.5"}}) + "]",
         "source \"甲\", field \"searchInterval\": must be from 0 to 3600 seconds"},
        {"interval as text", "[" + Entry({{"searchInterval", R"j("2")j"}}) + "]",
         "source \"甲\", field \"searchInterval\": must be a number of seconds"},
        {"name as a number", "[" + Entry({{"name", "5"}}) + "]",
         "source #1, field \"name\": must be a text"},
        {"header that splits the request",
         "[" + Entry({{"headers", R"j({"Cookie": "a=1\r\nX-Evil: 1"})j"}}) + "]",
         "source \"甲\", field \"headers.Cookie\": holds a control character"},
        {"header name", "[" + Entry({{"headers", R"j({"Bad Name": "1"})j"}}) + "]",
         "source \"甲\", field \"headers.Bad Name\": is not a header name"},
        {"text outside GBK", "[" + Entry({{"marker", R"j("🐳")j"}}) + "]",
         "source \"甲\", field \"marker\": holds characters outside GBK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case must give exactly one problem line. It starts with the path given to
        // ParseSources and holds no newline, so each fault is reported once and on one line.
        const LoadedSources loaded = ParseSources("/conf/sources.json", c.json);
        const std::vector<std::string> lines = Utf8Lines(loaded.problems);
        ASSERT_EQ(lines.size(), 1u) << c.json;
        EXPECT_TRUE(lines[0].starts_with("/conf/sources.json: " + c.line)) << lines[0];
        EXPECT_EQ(lines[0].find('\n'), std::string::npos);
    }
}

TEST(SourcesFile, SoundSourcesStayBesideABadOne) {
    // Only the middle source's pattern is at fault. It is dropped and reported, while the sources
    // before and after it load in their order.
    const LoadedSources loaded =
        ParseSources("s.json", "[" + Entry({{"name", R"j("甲")j"}}) + ", " +
                                   Entry({{"name", R"j("乙")j"}, {"pattern", R"j("(?<n>x)")j"}}) +
                                   ", " + Entry({{"name", R"j("丙")j"}}) + "]");
    ASSERT_EQ(loaded.sources.size(), 2u);
    EXPECT_EQ(loaded.sources[0].name, Gbk("甲"));
    EXPECT_EQ(loaded.sources[1].name, Gbk("丙"));
    ASSERT_EQ(loaded.problems.size(), 1u);
    EXPECT_TRUE(
        GbkToUtf8(loaded.problems[0]).starts_with("s.json: source \"乙\", field \"pattern\""));
}

TEST(SourcesFile, TheSampleInTheRepositoryIsSoundAndReadAsWritten) {
    // MOJING_SOURCE_DIR leads to the source tree, so the sample that is shipped there is itself
    // parsed, and it must give no problem lines.
    const LoadedSources loaded = LoadSourcesFile(MOJING_SOURCE_DIR "/docs/sources.sample.json");
    EXPECT_EQ(Utf8Lines(loaded.problems), std::vector<std::string>());
    ASSERT_EQ(loaded.sources.size(), 2u);
    const Source& first = loaded.sources[0];
    EXPECT_EQ(first.name, Gbk("墨香书库"));
    // The first sample source takes UTF-8 queries, a one-second search interval and a refused
    // marker.
    EXPECT_EQ(first.queryEncoding, TextEncoding::Utf8);
    EXPECT_EQ(first.searchInterval, 1);
    ASSERT_TRUE(first.refusedMarker);
    EXPECT_EQ(*first.refusedMarker, Gbk("请完成安全验证"));
    const Source& second = loaded.sources[1];
    // The second sample source posts its search, reads GBK pages and builds its id from two
    // groups.
    EXPECT_TRUE(second.post);
    EXPECT_EQ(second.pageEncoding, TextEncoding::Gbk);
    EXPECT_EQ(second.id, "{1}/{2}");
    ASSERT_EQ(second.fallbacks.size(), 1u);
    // The fallback names no mode, so its mode field is empty.
    EXPECT_FALSE(second.fallbacks[0].mode);
}

TEST(SourcesFile, FolderFirstThenTheConfigFolderAndTheBuiltInAlwaysFirst) {
    test::TempDir folder;
    test::TempDir config;
    // Pointing XDG_CONFIG_HOME at a temporary folder keeps the lookup to files this test writes;
    // the variable stays set for the rest of the process.
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    // With neither file present the finder returns an empty path, and AllSources of that path
    // gives only the built-in source.
    EXPECT_EQ(FindSourcesFile(folder.path().string()), "");
    const LoadedSources none = AllSources(FindSourcesFile(folder.path().string()));
    ASSERT_EQ(none.sources.size(), 1u);
    EXPECT_EQ(none.sources[0].name, Gbk("笔下文学"));

    // The config file sits in mojing-shuxia under the config folder and is found while the given
    // folder has none.
    std::filesystem::create_directories(config / "mojing-shuxia");
    test::WriteBytes(config / "mojing-shuxia/sources.json", "[" + Entry() + "]");
    EXPECT_EQ(FindSourcesFile(folder.path().string()),
              (config / "mojing-shuxia/sources.json").string());
    // A sources.json in the given folder wins over the config folder's, and its source comes after
    // the built-in one.
    test::WriteBytes(folder / "sources.json", "[" + Entry({{"name", R"j("乙")j"}}) + "]");
    EXPECT_EQ(FindSourcesFile(folder.path().string()), (folder / "sources.json").string());
    const LoadedSources all = AllSources(FindSourcesFile(folder.path().string()));
    ASSERT_EQ(all.sources.size(), 2u);
    EXPECT_EQ(all.sources[0].name, Gbk("笔下文学"));
    EXPECT_EQ(all.sources[1].name, Gbk("乙"));

    // An unreadable file gives one problem line: its path followed by ": cannot be read".
    const LoadedSources missing = LoadSourcesFile((folder / "nowhere.json").string());
    ASSERT_EQ(missing.problems.size(), 1u);
    EXPECT_EQ(GbkToUtf8(missing.problems[0]),
              (folder / "nowhere.json").string() + ": cannot be read");
}

// Sources on a loopback site, in other markup than the built-in engine's.
class SourceLookup : public ::testing::Test {
  protected:
    // Unsets http_proxy before each test, so the loopback requests do not depend on a proxy
    // setting in the environment.
    void SetUp() override { unsetenv("http_proxy"); }

    // The one source of the JSON object, HOST standing for the site.
    Source Make(std::string json) const {
        // Each pass replaces the first HOST left, until none remains.
        for (std::size_t at = json.find("HOST"); at != std::string::npos; at = json.find("HOST")) {
            json.replace(at, 4, site.Host());
        }
        const LoadedSources loaded = ParseSources("test.json", "[" + json + "]");
        // A parse problem fails the test here. A default Source is then returned so the test can
        // go on.
        EXPECT_EQ(Utf8Lines(loaded.problems), std::vector<std::string>());
        return loaded.sources.empty() ? Source() : loaded.sources.front();
    }
    LookupOutcome LookUp(const std::vector<Source>& sources, const std::string& titleUtf8,
                         BatchMode mode = BatchMode::Normal) {
        // The title is put into edit box 编辑框1 in GBK, and the window is handed to the lookup.
        window.Preset(EditBox::编辑框1, Gbk(titleUtf8));
        RegexObject regex;
        return LookUpDownloadAddress(sources, mode, regex, window);
    }
    // Full address on the test site for a path, in the form the lookups are expected to return.
    std::string At(const std::string& path) const { return "http://" + site.Host() + path; }

    test::TestSite site;
    test::RecordingWindow window;
};

TEST_F(SourceLookup, Utf8QueryAndUtf8PageWithAMarker) {
    const Source source = Make(R"j({"name": "甲", "search": "http://HOST/find?w={query}&x=1",
        "queryEncoding": "utf-8", "marker": "<ul class=\"hits\">",
        "pattern": "<li><a href=\"/novel/(\\w+)\\.html\">", "download": "http://HOST/get/{id}.txt"})j");
    // With queryEncoding utf-8 the title goes in place of {query} as percent-encoded UTF-8, and
    // the rest of the address, &x=1, stays as written.
    site.SetAnswer("GET", "/find?w=%E6%98%9F%E6%B5%B7&x=1", "",
                   {200,
                    "<ul class=\"hits\">\n<li><a href=\"/novel/xh88.html\">星海</a></li>\n"
                    "<li><a href=\"/novel/later.html\">星海外传</a></li></ul>",
                    "text/html; charset=utf-8",
                    {}});
    const LookupOutcome found = LookUp({source}, "星海");
    // The first link after the marker gives the id: xh88 is taken, and "later" in the second link
    // is not.
    EXPECT_EQ(found.address, At("/get/xh88.txt"));
    EXPECT_TRUE(found.Found());
    EXPECT_EQ(found.source, Gbk("甲"));
    // A found outcome names its source in GBK and keeps the HTTP status of the search page.
    EXPECT_EQ(found.httpStatus, 200);

    // The marker stands but the pattern finds nothing: the empty identifier, as the built-in.
    site.SetAnswer("GET", "/find?w=%E7%A9%BA&x=1", "",
                   {200, "<ul class=\"hits\"><li>cut short", "text/html", {}});
    // The pattern finds nothing here, so {id} is filled with the empty string, giving /get/.txt.
    EXPECT_EQ(LookUp({source}, "空").address, At("/get/.txt"));
}

TEST_F(SourceLookup, GbkQueryAndGbkPage) {
    const Source source = Make(R"j({"name": "乙", "search": "http://HOST/s.php?k={query}",
        "pageEncoding": "gbk", "pattern": "书号：(\\d+)，卷(\\d+)", "id": "{2}-{1}",
        "download": "http://HOST/txt/{id}.txt"})j");
    // The title is sent as percent-encoded GBK, and the check below pins the exact target that
    // arrived.
    site.SetAnswer("GET", "/s.php?k=" + PercentEncode(Gbk("竹林")), "",
                   {200, Gbk("<p>竹林 书号：5521，卷3</p>"), "text/html; charset=gbk", {}});
    const LookupOutcome found = LookUp({source}, "竹林");
    // id is "{2}-{1}", so groups 5521 and 3 come out swapped as 3-5521.
    EXPECT_EQ(found.address, At("/txt/3-5521.txt"));
    EXPECT_EQ(site.Requests().at(0).target, "/s.php?k=%D6%F1%C1%D6");
}

TEST_F(SourceLookup, PostedFormAnsweredWithARedirectIsReadWhereItEnds) {
    const Source source = Make(R"j({"name": "丙", "search": "http://HOST/modules/search.php",
        "method": "POST", "body": "searchkey={query}&type=articlename",
        "headers": {"Referer": "http://HOST/", "Cookie": "jieqiVisit=1"}, "pageEncoding": "gbk",
        "pattern": "og:url\" content=\"[^\"]*/book/(\\d+)/(\\d+)/\"", "id": "{1}/{2}",
        "download": "http://HOST/txt/{id}.txt"})j");
    // The posted body carries the GBK-encoded title in place of {query}. The site answers with a
    // 302, and the client follows its Location with a GET.
    site.SetAnswer("POST", "/modules/search.php", "searchkey=%D6%F1%C1%D6&type=articlename",
                   {302, "", "text/html", {{"Location", "/book/8/81/"}}});
    site.SetAnswer("GET", "/book/8/81/", "",
                   {200,
                    Gbk("<meta property=\"og:url\" content=\"http://x/book/8/81/\">竹林"),
                    "text/html; charset=gbk",
                    {}});
    // The pattern is matched on the page where the redirect ends, giving groups 8 and 81 and the
    // id 8/81.
    EXPECT_EQ(LookUp({source}, "竹林").address, At("/txt/8/81.txt"));
    const auto requests = site.Requests();
    // Exactly two requests: the POST, carrying the source's own headers, and the GET of the
    // redirect target.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].Header("Cookie"), "jieqiVisit=1");
    EXPECT_EQ(requests[0].Header("Referer"), "http://" + site.Host() + "/");
    EXPECT_EQ(requests[0].Header("User-Agent"),
              "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)");
    EXPECT_EQ(requests[1].target, "/book/8/81/");
}

// Without a marker a pattern without a match gives nothing, and the fallbacks of the mode are
// tried in order.
TEST_F(SourceLookup, FallbacksOfTheModeInOrder) {
    // The first fallback applies only in Proxy mode and the second names no mode. The page holds
    // keys and ids for both, but not the main pattern's "direct/".
    const Source source = Make(R"j({"name": "丁", "search": "http://HOST/q?{query}",
        "pattern": "direct/(\\d+)", "download": "http://HOST/{id}.txt",
        "fallbacks": [{"mode": "proxy", "key": "[{title}]", "pattern": "p/(\\d+)"},
                      {"key": "<b>{title}</b>", "pattern": "b/(\\d+)/(\\d+)", "id": "{1}_{2}"}]})j");
    site.SetAnswer("GET", "/q?" + PercentEncode(Gbk("书")), "",
                   {200, "[书] <b>书</b> p/7 b/1/2", "text/html", {}});
    // In Normal mode the proxy fallback is passed over, and "<b>书</b>" with b/1/2 gives 1_2.
    EXPECT_EQ(LookUp({source}, "书", BatchMode::Normal).address, At("/1_2.txt"));
    // In Proxy mode the proxy fallback comes first, and "[书]" with p/7 gives 7.
    EXPECT_EQ(LookUp({source}, "书", BatchMode::Proxy).address, At("/7.txt"));
    site.SetAnswer("GET", "/q?" + PercentEncode(Gbk("无")), "",
                   {200, "<b>别的</b>", "text/html", {}});
    // Neither key is on this page, so the result is NoAddressText with the reason NoResult.
    const LookupOutcome none = LookUp({source}, "无");
    EXPECT_EQ(none.address, NoAddressText());
    EXPECT_EQ(none.reason, FailureReason::NoResult);
}

TEST_F(SourceLookup, ReasonsWhyNoAddressCame) {
    const Source source = Make(R"j({"name": "戊", "search": "http://HOST/q?{query}",
        "pattern": "id=(\\d+)", "refusedMarker": "请输入验证码", "download": "http://HOST/{id}.txt"})j");
    // Each title's GBK query picks one answer: a 429 with Retry-After, a 200 carrying the refused
    // marker, and a 403 whose body still holds an id.
    site.SetAnswer("GET", "/q?%B0%A1", "", {429, "", "text/plain", {{"Retry-After", "30"}}});
    site.SetAnswer("GET", "/q?%B0%A2", "", {200, "请输入验证码", "text/html", {}});
    site.SetAnswer("GET", "/q?%B0%A3", "", {403, "id=12", "text/html", {}});
    const LookupOutcome limited = LookUp({source}, "啊");
    EXPECT_EQ(limited.reason, FailureReason::SearchRefused);
    EXPECT_EQ(limited.httpStatus, 429);
    // The Retry-After of 30 is carried into retryAfterSeconds, next to the 429 status.
    EXPECT_EQ(limited.retryAfterSeconds, 30);
    EXPECT_EQ(limited.address, NoAddressText());
    // A 200 page holding the refused marker also counts as a refusal.
    EXPECT_EQ(LookUp({source}, "阿").reason, FailureReason::SearchRefused);
    // An address on a refusing page still counts, as any page's does.
    EXPECT_EQ(LookUp({source}, "埃").address, At("/12.txt"));
    // 挨 has no answer set up on the site, and the lookup reports NoResult.
    EXPECT_EQ(LookUp({source}, "挨").reason, FailureReason::NoResult);

    Source gone = source;
    // A loopback port with nothing listening makes the request fail, so the reason is SearchError
    // and no HTTP status is kept.
    gone.search = "http://127.0.0.1:" + std::to_string(test::UnusedLoopbackPort()) + "/q?{query}";
    const LookupOutcome error = LookUp({gone}, "啊");
    EXPECT_EQ(error.reason, FailureReason::SearchError);
    EXPECT_EQ(error.httpStatus, 0);
}

TEST_F(SourceLookup, EverySourceInOrderUntilOneFindsTheTitle) {
    // These variables lead the built-in source's search to the test site, where it arrives as
    // "/s?", as the asked list below shows.
    setenv("MOJING_SEARCH_HOST", site.Host().c_str(), 1);
    setenv("MOJING_NOVEL_SITE_HOST", "www.bixia.example", 1);
    const Source later = Make(R"j({"name": "己", "search": "http://HOST/later?{query}",
        "pattern": "id=(\\d+)", "download": "http://HOST/{id}.txt"})j");
    const Source refusing = Make(R"j({"name": "庚", "search": "http://HOST/busy?{query}",
        "pattern": "id=(\\d+)", "download": "http://HOST/{id}.txt"})j");
    site.SetAnswer("GET", "/later?" + PercentEncode(Gbk("孤本")), "",
                   {200, "id=9", "text/html", {}});
    // The refusing source answers 503 for both titles.
    site.SetAnswer("GET", "/busy?" + PercentEncode(Gbk("孤本")), "", {503, "", "text/html", {}});
    site.SetAnswer("GET", "/busy?" + PercentEncode(Gbk("无书")), "", {503, "", "text/html", {}});

    // The built-in source finds nothing and the refusing one answers 503. The third source's id=9
    // then ends the lookup.
    const LookupOutcome found = LookUp({BuiltInSource(), refusing, later}, "孤本");
    EXPECT_EQ(found.address, At("/9.txt"));
    EXPECT_EQ(found.source, Gbk("己"));
    std::vector<std::string> asked;
    // The first three characters of each target record which source was asked, in order.
    for (const auto& request : site.Requests()) asked.push_back(request.target.substr(0, 3));
    EXPECT_EQ(asked, (std::vector<std::string>{"/s?", "/bu", "/la"}));

    // None finds it: the refusal says most, whichever source came last.
    const LookupOutcome none = LookUp({BuiltInSource(), refusing, later}, "无书");
    EXPECT_EQ(none.reason, FailureReason::SearchRefused);
    // The reported source is 庚, the refusing one, although 己 was asked after it.
    EXPECT_EQ(none.source, Gbk("庚"));
    EXPECT_EQ(none.address, NoAddressText());
}

// Pacing is judged by the site's own record of when each search arrived.
TEST_F(SourceLookup, SearchesOfOneSourceArriveAtLeastItsIntervalApart) {
    using namespace std::chrono;
    const Source paced = Make(R"j({"name": "辛", "search": "http://HOST/p?{query}",
        "pattern": "id=(\\d+)", "download": "http://HOST/{id}.txt", "searchInterval": 0.4})j");
    // Three lookups of the same source run one after another, each waiting its 0.4 seconds after
    // the previous search.
    for (int i = 0; i < 3; ++i) LookUp({paced}, "书");
    // From threads at once, through the pacer as parallel jobs would use it.
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([this] {
            // The threads wait their turn under the same source name and interval, so they are
            // paced together with the lookups before them.
            WaitForTurn(Gbk("辛"), duration<double>(0.4));
            platform::HttpGet(At("/p?thread"));
        });
    }
    for (std::thread& thread : threads) thread.join();
    const auto requests = site.Requests();
    // Three lookups and three thread requests, all under one source name.
    ASSERT_EQ(requests.size(), 6u);
    for (std::size_t i = 1; i < requests.size(); ++i) {
        // A little allowance for the time between the turn and the request's arrival.
        EXPECT_GE(requests[i].arrived - requests[i - 1].arrived, milliseconds(380)) << i;
    }

    // Another source's searches are not held back by this one's turn.
    const Source other = Make(R"j({"name": "壬", "search": "http://HOST/o?{query}",
        "pattern": "id=(\\d+)", "download": "http://HOST/{id}.txt", "searchInterval": 2})j");
    // The paced source has just searched, yet the other source's first search follows within a
    // second, which is under both intervals.
    LookUp({paced}, "书");
    LookUp({other}, "书");
    const auto more = site.Requests();
    ASSERT_EQ(more.size(), 8u);
    EXPECT_LT(more[7].arrived - more[6].arrived, seconds(1));
}

}  // namespace
}  // namespace mojing
