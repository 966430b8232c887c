/*
 * Tests RegexObject, whose Create stores a pattern and a subject and searches at once; matches,
 * groups, their start positions and replacements are then read back by one-based number. GBK text
 * goes in and comes out unchanged, reading past what was found gives empty text, and an object
 * keeps COM initialised on its thread from construction until Destroy or its destructor. Two tests
 * are skipped on Windows when running under Wine.
 */
#include "text/regex_object.h"

#include "platform/com.h"
#include "tests/support/temp_dir.h"
#ifdef _WIN32
#include "tests/support/wine.h"
#endif

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mojing {
namespace {

using test::Gbk;

// The defaults are what Create uses when its options are left out: case ignored, multiline and
// global on.
struct Options {
    bool caseSensitive = false;
    bool multiline = true;
    bool global = true;
};

// Every match text, and every first group, joined with commas.
std::string MatchTexts(const RegexObject& regex) {
    std::string out;
    // Match numbers run from 1 to GetMatchCount inclusive.
    for (long i = 1; i <= regex.GetMatchCount(); ++i) {
        if (i > 1) out += ',';
        out += regex.GetMatchText(i);
    }
    return out;
}

// A group that took no part adds nothing between its commas.
std::string FirstGroups(const RegexObject& regex) {
    std::string out;
    for (long i = 1; i <= regex.GetMatchCount(); ++i) {
        if (i > 1) out += ',';
        out += regex.GetSubMatchText(i, 1);
    }
    return out;
}

// matches and groups are the expected outputs of MatchTexts and FirstGroups for the case.
struct CreateCase {
    const char* what;
    std::string pattern;
    std::string subject;
    Options options;
    std::string matches;
    std::string groups;
};

TEST(RegexObject, CreateAppliesItsOptions) {
    // In the '.' case the line feed between a and b stops a match there, so only a-b is found; in
    // the GBK case a double-byte character counts as one for '.'.
    const std::vector<CreateCase> cases = {
        {"omitted options ignore case and find all", "a(b)", "AB ab", {}, "AB,ab", "B,b"},
        {"caseSensitive", "a(b)", "AB ab", {.caseSensitive = true}, "ab", "b"},
        {"global off", "a(b)", "AB ab", {.global = false}, "AB", "B"},
        {"multiline omitted: ^ at each line", "^(b)", "a\nb", {}, "b", "b"},
        {"multiline off: ^ only at the start", "^(b)", "a\nb", {.multiline = false}, "", ""},
        {"'.' stops at a line feed despite Singleline", "a(.)b", "a\nb a-b", {}, "a-b", "-"},
        {"GBK in and out", Gbk("书(.)"), Gbk("墨鲸书匣，书名"), {}, Gbk("书匣,书名"), Gbk("匣,名")},
        {"lazy group", "<i>(.*?)</i>", "<i>1</i><i>2</i>", {}, "<i>1</i>,<i>2</i>", "1,2"},
    };
    for (const CreateCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh object for each case, so no options or results carry over.
        RegexObject regex;
        EXPECT_TRUE(regex.Create(c.pattern, c.subject, c.options.caseSensitive, c.options.multiline,
                                 c.options.global));
        EXPECT_EQ(MatchTexts(regex), c.matches);
        EXPECT_EQ(FirstGroups(regex), c.groups);
    }
}

// A search that finds nothing is still a success: counts are zero, texts empty, and the pattern
// reads back.
TEST(RegexObject, SearchThatFindsNothingStillSucceeds) {
    RegexObject regex;
    EXPECT_TRUE(regex.Create("a.b", "a\nb"));
    EXPECT_EQ(regex.GetMatchCount(), 0);
    EXPECT_EQ(regex.GetSubMatchCount(), 0);
    EXPECT_EQ(regex.GetMatchText(1), "");
    EXPECT_EQ(regex.GetSubMatchText(1, 1), "");
    EXPECT_EQ(regex.GetPattern(), "a.b");
}

// A pattern the engine rejects makes Create return false and clears the earlier search's results,
// replacements included.
TEST(RegexObject, RejectedPatternFailsAndLeavesNoMatches) {
    RegexObject regex;
    ASSERT_TRUE(regex.Create("(a)", "a"));
    ASSERT_EQ(regex.GetMatchCount(), 1);

    EXPECT_FALSE(regex.Create("(", "a ("));
    EXPECT_EQ(regex.GetMatchCount(), 0);
    EXPECT_EQ(regex.GetSubMatchCount(), 0);
    EXPECT_EQ(regex.GetMatchText(1), "");
    EXPECT_EQ(regex.GetSubMatchText(1, 1), "");
    EXPECT_EQ(regex.ReplaceMatches("x"), "");
    EXPECT_EQ(regex.GetPattern(), "(");  // the pattern was written; only the search failed
}

// The second Create leaves its options out and gets the defaults again, not those of the first
// call.
TEST(RegexObject, EachCreateStartsFromFreshOptions) {
    RegexObject regex;
    ASSERT_TRUE(regex.Create("a", "A a", /*caseSensitive=*/true, true, /*global=*/false));
    EXPECT_EQ(MatchTexts(regex), "a");
    ASSERT_TRUE(regex.Create("a", "A a"));
    EXPECT_EQ(MatchTexts(regex), "A,a");
}

// The GBK marker in the pattern becomes a double quote only when expandQuoteMarker is set;
// otherwise it stays literal and finds nothing in this subject.
TEST(RegexObject, QuoteMarkerExpandsOnlyWhenAsked) {
    const std::string pattern = Gbk("href=#引号(.*?)#引号");
    const std::string subject = "<a href=\"x.html\">";
    RegexObject regex;

    ASSERT_TRUE(regex.Create(pattern, subject, false, true, true, /*expandQuoteMarker=*/true));
    EXPECT_EQ(regex.GetPattern(), "href=\"(.*?)\"");
    EXPECT_EQ(regex.GetSubMatchText(1, 1), "x.html");

    ASSERT_TRUE(regex.Create(pattern, subject));
    EXPECT_EQ(regex.GetPattern(), pattern);
    EXPECT_EQ(regex.GetMatchCount(), 0);

    // Markers are replaced in one pass: the characters around each one stay as they were, and text
    // joined up by a replacement is not read again.
    ASSERT_TRUE(regex.Create(Gbk("引#引号号#引号"), "", false, true, true, true));
    EXPECT_EQ(regex.GetPattern(), Gbk("引\"号\""));
}

// subMatchIndex empty reads the match's own text and start; startPos is the expected value given
// back through the pointer.
struct PositionCase {
    const char* what;
    std::string pattern;
    std::string subject;
    Options options;
    long matchIndex;
    std::optional<long> subMatchIndex;  // none reads the match itself
    std::string text;
    long startPos;
};

// Expected starts are zero-based byte offsets in the subject; as the case names say, they start
// from the engine's position, so two double-byte characters before a match can make the lookup
// miss (-2), and ignoring case the second a in Aa is given 0, where the earlier A is.
TEST(RegexObject, StartPosIsFoundFromTheEnginePosition) {
#ifdef _WIN32
    if (test::RunningUnderWine()) {
        GTEST_SKIP()
            << "Wine's VBScript.RegExp never ends a global search that meets an empty match";
    }
#endif
    const std::vector<PositionCase> cases = {
        {"ASCII subject", "ab", "xxABxx", {}, 1, {}, "AB", 2},
        {"after one GBK character",
         "AB",
         "\xD6\xD0"
         "AB",
         {},
         1,
         {},
         "AB",
         2},
        {"after two GBK characters the scan starts inside one and misses",
         "AB",
         "\xD6\xD0\xCE\xC4"
         "AB",
         {},
         1,
         {},
         "AB",
         -2},
        {"ignoring case, an earlier variant is taken", "a", "Aa", {}, 2, {}, "a", 0},
        {"case-sensitive, it is not", "a", "Aa", {.caseSensitive = true}, 1, {}, "a", 1},
        {"a group is searched from its match", "x(b)", "axbb", {}, 1, 1, "b", 2},
        {"an empty group counts as found at the start", "x()", "abx", {}, 1, 1, "", 0},
        {"match number past the end", "a", "a", {}, 2, {}, "", 0},
        {"match number 0", "a", "a", {}, 0, {}, "", 0},
        {"group number past the end", "(a)", "ba", {}, 1, 2, "", 0},
        {"group number 0", "(a)", "ba", {}, 1, 0, "", 0},
        {"empty subject", "x*", "", {}, 1, {}, "", -2},
    };
    for (const PositionCase& c : cases) {
        SCOPED_TRACE(c.what);
        RegexObject regex;
        ASSERT_TRUE(regex.Create(c.pattern, c.subject, c.options.caseSensitive, c.options.multiline,
                                 c.options.global));
        // A value no case expects, so a call that left startPos untouched would show.
        long startPos = 12345;
        const std::string text =
            c.subMatchIndex ? regex.GetSubMatchText(c.matchIndex, *c.subMatchIndex, &startPos)
                            : regex.GetMatchText(c.matchIndex, &startPos);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(startPos, c.startPos);
    }
}

// GetSubMatchCount counts the first match's groups, including (b)? though it took no part there
// and so reads empty.
TEST(RegexObject, SubMatchCountIsTheFirstMatchsGroups) {
    RegexObject regex;
    ASSERT_TRUE(regex.Create("(a)(b)?", "a ab"));
    EXPECT_EQ(regex.GetSubMatchCount(), 2);
    EXPECT_EQ(regex.GetSubMatchText(1, 2), "");  // took no part
    EXPECT_EQ(regex.GetSubMatchText(2, 2), "b");
}

// ReplaceMatches searches the stored subject again with the stored pattern; with no argument
// matches are removed, $1 is the first group and $$ a single dollar sign.
TEST(RegexObject, ReplaceMatchesRerunsThePatternOverTheStoredSubject) {
#ifdef _WIN32
    if (test::RunningUnderWine()) {
        GTEST_SKIP()
            << "Wine's VBScript.RegExp never ends a global search that meets an empty match";
    }
#endif
    RegexObject regex;
    ASSERT_TRUE(regex.Create(Gbk("(书)"), Gbk("墨鲸书匣书")));
    EXPECT_EQ(regex.ReplaceMatches(Gbk("[$1]")), Gbk("墨鲸[书]匣[书]"));
    EXPECT_EQ(regex.ReplaceMatches(), Gbk("墨鲸匣"));

    // With global off only the first match is replaced.
    ASSERT_TRUE(regex.Create(Gbk("(书)"), Gbk("墨鲸书匣书"), false, true, /*global=*/false));
    EXPECT_EQ(regex.ReplaceMatches("$$"), Gbk("墨鲸$匣书"));

    // A shorter subject after a longer one leaves nothing of the longer behind.
    ASSERT_TRUE(regex.Create("b", std::string(100, 'a') + "b"));
    // Only xa is searched now; the hundred bytes of the earlier subject must not show in the
    // result.
    ASSERT_TRUE(regex.Create("a", "xa"));
    EXPECT_EQ(regex.ReplaceMatches("y"), "xy");
    EXPECT_EQ(regex.GetMatchCount(), 1);
    // On an empty subject a|^ finds one empty match at the start, which y replaces.
    ASSERT_TRUE(regex.Create("a|^", ""));
    EXPECT_EQ(regex.GetMatchCount(), 1);
    EXPECT_EQ(regex.ReplaceMatches("y"), "y");
}

// Placeholder leaves a fresh object empty: no pattern, no matches, and a group's start reads -2.
TEST(RegexObject, FreshObjectReadsAsEmpty) {
    RegexObject regex;
    regex.Placeholder();
    EXPECT_EQ(regex.GetPattern(), "");
    EXPECT_EQ(regex.ReplaceMatches("x"), "");
    EXPECT_EQ(regex.GetMatchCount(), 0);
    EXPECT_EQ(regex.GetSubMatchCount(), 0);
    long startPos = 0;
    EXPECT_EQ(regex.GetSubMatchText(1, 1, &startPos), "");
    EXPECT_EQ(startPos, -2);
}

// The clone keeps pattern, matches and subject after its source searches again and is destroyed; c
// is at byte 5 of xab ac, counting from 0.
TEST(RegexObject, CloneSharesMatchesAndKeepsItsOwnSubject) {
    RegexObject source;
    ASSERT_TRUE(source.Create("a(.)", "xab ac"));
    const std::unique_ptr<RegexObject> clone = source.Clone();

    ASSERT_TRUE(source.Create("z", "zzz"));
    source.Destroy();

    EXPECT_EQ(clone->GetPattern(), "a(.)");
    EXPECT_EQ(MatchTexts(*clone), "ab,ac");
    long startPos = 0;
    EXPECT_EQ(clone->GetSubMatchText(2, 1, &startPos), "c");
    EXPECT_EQ(startPos, 5);
    EXPECT_EQ(clone->ReplaceMatches("-"), "x- -");
}

// COM is initialised when a RegexObject is built and uninitialised once, by Destroy or else the
// destructor; a clone adds no depth of its own.
TEST(RegexObject, ComStaysBalanced) {
    ASSERT_EQ(platform::ComInitializationDepth(), 0);
    {
        RegexObject regex;
        EXPECT_EQ(platform::ComInitializationDepth(), 1);
        regex.Destroy();
        EXPECT_EQ(platform::ComInitializationDepth(), 0);
    }  // the destructor after Destroy does not uninitialise again
    EXPECT_EQ(platform::ComInitializationDepth(), 0);

    {
        RegexObject regex;  // never destroyed explicitly
        ASSERT_TRUE(regex.Create("a", "a"));
        std::unique_ptr<RegexObject> clone = regex.Clone();
        EXPECT_EQ(platform::ComInitializationDepth(), 1);
        clone->Destroy();
        EXPECT_EQ(platform::ComInitializationDepth(), 1);
        clone.reset();
        EXPECT_EQ(platform::ComInitializationDepth(), 1);

        // The depth is counted per thread: the worker's object raises its own thread to 1 and
        // leaves the main thread's count at 1.
        std::thread([] {
            RegexObject onWorker;
            EXPECT_EQ(platform::ComInitializationDepth(), 1);
        }).join();
        EXPECT_EQ(platform::ComInitializationDepth(), 1);
    }
    // Leaving the scope without Destroy uninitialises in the destructor, bringing the count back
    // to 0.
    EXPECT_EQ(platform::ComInitializationDepth(), 0);
}

}  // namespace
}  // namespace mojing
