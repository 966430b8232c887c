/*
 * Tests RegExpEngine, which is driven by property names in the way a script RegExp object is.
 * MakeEngine sets IgnoreCase, Multiline, Global and Pattern through PutBool and PutText; Execute
 * returns a match collection, or null for a rejected pattern, and Replace returns the new text, or
 * nullopt. Describe turns a collection into one string so each case is a single comparison. The
 * cases cover the dot and the anchors, escapes, the clearing of groups inside repetitions, UTF-16
 * positions, empty matches, dollar forms in replacements, deep backtracking, out-of-range items,
 * and CheckPattern's refusal of syntax beyond the script dialect.
 */
#include "platform/regexp_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mojing::platform {
namespace {

// UTF-8 for readable failure messages; a lone surrogate shows as <D800>.
std::string Show(std::u16string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // A surrogate pair becomes one code point; for example D83D DE00 gives 0x10000 + (0x3D
            // << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // "<D800>" takes six characters plus the terminator, which fits in eight.
            char hex[8];
            snprintf(hex, sizeof hex, "<%04X>", static_cast<unsigned>(c));
            out += hex;
            continue;
        }
        // Standard UTF-8 encoding: one to four bytes, chosen by the code point's range.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Each match as "index:value", followed by its groups in brackets when it has any.
std::string Describe(const RegExpMatchCollection& matches) {
    // For example "0:<b>x</b>[x] 9:<b>y</b>[y]"; a group that took no part shows as nothing
    // between its bars.
    std::string out;
    for (long i = 0; i < matches.Count(); ++i) {
        const auto match = matches.Item(i);
        if (!out.empty()) out += ' ';
        out += std::to_string(match->FirstIndex()) + ':' + Show(match->Value());
        const RegExpSubMatches& groups = match->SubMatches();
        if (groups.Count() > 0) {
            out += '[';
            for (long g = 0; g < groups.Count(); ++g) {
                if (g > 0) out += '|';
                out += Show(*groups.Item(g));
            }
            out += ']';
        }
    }
    return out;
}

struct Options {
    bool ignoreCase = false;
    bool multiline = false;
    // These tests default Global to true, while a new engine starts with it false.
    bool global = true;
};

// Uses EXPECT rather than ASSERT because gtest's fatal assertions can only be used in functions
// that return void.
std::shared_ptr<RegExpEngine> MakeEngine(std::u16string_view pattern, Options options) {
    auto engine = RegExpEngine::Create();
    EXPECT_TRUE(engine->PutBool("IgnoreCase", options.ignoreCase));
    EXPECT_TRUE(engine->PutBool("Multiline", options.multiline));
    EXPECT_TRUE(engine->PutBool("Global", options.global));
    EXPECT_TRUE(engine->PutText("Pattern", pattern));
    return engine;
}

struct ExecuteCase {
    const char* what;
    std::u16string pattern;
    std::u16string subject;
    Options options;
    std::string expected;
};

// Designated initializers set one flag each; the other flags keep their defaults.
constexpr Options kPlain{};
constexpr Options kIgnoreCase{.ignoreCase = true};
constexpr Options kMultiline{.multiline = true};
constexpr Options kFirstOnly{.global = false};

TEST(RegExpEngine, ExecuteFollowsScriptPatternRules) {
    const std::vector<ExecuteCase> cases = {
        {"lazy group stops at the first end", u"<b>(.*?)</b>", u"<b>x</b> <b>y</b>", kPlain,
         "0:<b>x</b>[x] 9:<b>y</b>[y]"},
        {"greedy group runs to the last end", u"<b>(.*)</b>", u"<b>x</b> <b>y</b>", kPlain,
         "0:<b>x</b> <b>y</b>[x</b> <b>y]"},
        {"without Global only the first", u"a(b)", u"ab ab", kFirstOnly, "0:ab[b]"},
        {"dot does not cross a line feed", u"a.b", u"a\nb", kPlain, ""},
        {"dot does not cross a carriage return", u"a.b", u"a\rb", kPlain, ""},
        {"dot takes anything else", u"a.b", u"a\tb a\u4E2Db", kPlain, "0:a\tb 4:a\u4E2Db"},
        {"[^] takes a line feed", u"a[^]b", u"a\nb", kPlain, "0:a\nb"},
        {"^ only at the start", u"^b", u"a\nb", kPlain, ""},
        {"^ at each line with Multiline", u"^\\w", u"a\nb\r\nc", kMultiline, "0:a 2:b 5:c"},
        {"$ only at the very end", u"a$", u"a\n", kPlain, ""},
        {"$ at the very end", u"a$", u"ba", kPlain, "1:a"},
        {"$ before each line end with Multiline", u"\\w$", u"a\nb\r\nc", kMultiline, "0:a 2:b 5:c"},
        {"a group that took no part is empty", u"(a)|(b)", u"ab", kPlain, "0:a[a|] 1:b[|b]"},
        {"a reference to an unset group matches empty", u"(a)?\\1b", u"b", kPlain, "0:b[]"},
        {"case matters without IgnoreCase", u"ab", u"AB ab", kPlain, "3:ab"},
        {"IgnoreCase folds ASCII", u"ab", u"AB ab", kIgnoreCase, "0:AB 3:ab"},
        // What the script engine on Windows reads its own way; its answers, found under Wine.
        {"IgnoreCase folds ASCII letters only", u"\u0436|\uFF41|\u00E9|[a-z]",
         u"\u0416\uFF21\u00C9\u212A\u017FK", kIgnoreCase, "5:K"},
        {"escapes PCRE reads as anchors and classes are letters", u"\\A\\z\\Z\\h\\R\\K\\G",
         u"AzZhRKG", kPlain, "0:AzZhRKG"},
        {"\\p is a letter, its braces too", u"\\p{L}\\Q.\\E", u"p{L}Q.E a", kPlain, "0:p{L}Q.E"},
        {"\\v is the vertical tab alone", u"\\v|[\\v]", u"\n\u0085\u2028\v", kPlain, "3:\v"},
        {"\\s takes Unicode spaces, not U+FEFF", u"\\s+", u"a\u00A0\u3000\uFEFF\u2029", kPlain,
         "1:\u00A0\u3000 4:\u2029"},
        {"\\S in a class", u"[a\\S]+|[^\\Sb]", u"\u0085bx\u00A0", kPlain, "0:\u0085 1:bx 3:\u00A0"},
        {"Multiline's ^ and $ meet the separators too, and CR LF's middle", u"^\\w|\\w$",
         u"a\u2028b\r\nc\u0085d", kMultiline, "0:a 2:b 5:c 7:d"},
        {"dot stops at line and paragraph separators", u".+", u"a\u2028b\u2029c\u0085", kPlain,
         "0:a 2:b 4:c\u0085"},
        {"\\c without a letter is a backslash and c", u"\\c1|\\cJ", u"\\c1\n", kPlain,
         "0:\\c1 3:\n"},
        {"a number beyond the groups is octal, \\8 itself", u"(a)\\2|\\101|\\8", u"a\u0002A\\8",
         kPlain, "0:a\u0002[a] 2:A[] 3:\\8[]"},
        {"\\x and \\u take the hex digits there are", u"\\x4|\\u41|\\xg", u"\u0004Axg", kPlain,
         "0:\u0004 1:A 2:xg"},
        {"a lone surrogate in the pattern matches itself", u"\xD83D", u"\U0001F600", kPlain,
         "0:<D83D>"},
        {"groups in a repetition are cleared on each pass", u"(?:(a)|(b))+", u"ab", kPlain,
         "0:ab[|b]"},
        {"also in a repeated group and nested", u"(z)((a+)?(b+)?(c))*", u"zaacbbbcac", kPlain,
         "0:zaacbbbcac[z|ac|a||c]"},
        {"and in a counted repetition", u"((a)|b){2}", u"ab", kPlain, "0:ab[b|]"},
        {"a reference counts the pattern's own groups", u"(?:(a)|b)+(c)\\2", u"abcc", kPlain,
         "0:abcc[|c]"},
        {"\\d stays ASCII", u"\\d+", u"\uFF11\uFF12 12", kPlain, "3:12"},
        {"\\u escapes", u"\\u0041\\x42", u"xAB", kPlain, "1:AB"},
        {"positions count UTF-16 units", u"B", u"\u4E2D\u6587B \U0001F600B", kPlain, "2:B 6:B"},
        {"an empty match moves on one unit", u"x*", u"ab", kPlain, "0: 1: 2:"},
        {"a lazy empty match moves on one unit", u"a*?", u"aa", kPlain, "0: 1: 2:"},
        {"an empty match steps over a surrogate pair", u"x*", u"\U0001F600a", kPlain, "0: 2: 3:"},
        {"after a non-empty match the search resumes at its end", u"a|", u"aab", kPlain,
         "0:a 1:a 2: 3:"},
        {"a lone surrogate in the subject is passed over", u"b",
         u"a\xD800"
         u"b\xDC00",
         kPlain, "2:b"},
        {"no match gives an empty collection", u"z", u"abc", kPlain, ""},
        {"an empty subject", u"^", u"", kPlain, "0:"},
    };
    for (const ExecuteCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto matches = MakeEngine(c.pattern, c.options)->Execute(c.subject);
        // A null collection would mean the pattern was rejected, which no case here expects.
        ASSERT_NE(matches, nullptr);
        EXPECT_EQ(Describe(*matches), c.expected);
    }
}

TEST(RegExpEngine, RejectedPatternGivesNoCollectionAndNoReplacement) {
    // Each of these patterns is rejected, so both calls must report failure rather than return an
    // empty result.
    for (const std::u16string pattern : {u"(", u"a[", u"*", u"a\\", u"(?<"}) {
        SCOPED_TRACE(Show(pattern));
        const auto engine = MakeEngine(pattern, kPlain);
        EXPECT_EQ(engine->Execute(u"(a[*"), nullptr);
        EXPECT_EQ(engine->Replace(u"(a[*", u"x"), std::nullopt);
    }
}

// The properties are read again at each call, so one engine recovers from a rejected pattern once
// its Pattern is changed.
TEST(RegExpEngine, ChangedPropertiesTakeEffectOnTheNextCall) {
    const auto engine = MakeEngine(u"(", kPlain);
    ASSERT_EQ(engine->Execute(u"Ab"), nullptr);

    ASSERT_TRUE(engine->PutText("Pattern", u"a"));
    EXPECT_EQ(Describe(*engine->Execute(u"Ab")), "");

    ASSERT_TRUE(engine->PutBool("IgnoreCase", true));
    EXPECT_EQ(Describe(*engine->Execute(u"Ab")), "0:A");

    ASSERT_TRUE(engine->PutText("Pattern", u"^b"));
    ASSERT_TRUE(engine->PutBool("Multiline", true));
    // With Multiline on, ^ matches after the line feed, at index 2.
    EXPECT_EQ(Describe(*engine->Execute(u"a\nB")), "2:B");
    ASSERT_TRUE(engine->PutBool("Multiline", false));
    EXPECT_EQ(Describe(*engine->Execute(u"a\nB")), "");
}

TEST(RegExpEngine, MembersAreReachedByNameAndUnknownOnesFail) {
    const auto engine = RegExpEngine::Create();
    // A new engine starts with every flag false and an empty pattern.
    EXPECT_EQ(engine->GetBool("IgnoreCase"), false);
    EXPECT_EQ(engine->GetBool("Multiline"), false);
    EXPECT_EQ(engine->GetBool("Global"), false);
    EXPECT_EQ(engine->GetText("Pattern"), u"");

    EXPECT_TRUE(engine->PutBool("IgnoreCase", true));
    EXPECT_TRUE(engine->PutText("Pattern", u"a.b"));
    // An unknown name fails, and so does a known name used with the wrong type.
    EXPECT_FALSE(engine->PutBool("Singleline", true));
    EXPECT_EQ(engine->GetBool("Singleline"), std::nullopt);
    EXPECT_FALSE(engine->PutBool("Pattern", true));
    EXPECT_FALSE(engine->PutText("IgnoreCase", u"x"));
    EXPECT_EQ(engine->GetText("Source"), std::nullopt);

    // The failed writes changed nothing: '.' still stops at a line feed.
    EXPECT_EQ(engine->GetBool("IgnoreCase"), true);
    EXPECT_EQ(engine->GetBool("Multiline"), false);
    EXPECT_EQ(engine->GetText("Pattern"), u"a.b");
    // IgnoreCase lets "A-B" match at 4, while "a\nb" fails because the dot does not cross a line
    // feed.
    EXPECT_EQ(Describe(*engine->Execute(u"a\nb A-B")), "4:A-B");

    // A late-bound caller finds names whatever their case.
    EXPECT_TRUE(engine->PutBool("global", true));
    EXPECT_EQ(engine->GetBool("GLOBAL"), true);
}

struct ReplaceCase {
    std::u16string pattern;
    std::u16string source;
    std::u16string replacement;
    Options options;
    std::u16string expected;
};

TEST(RegExpEngine, ReplaceReadsDollarFormsAsScriptDoes) {
    // With ten groups, "$10" is group 10 while "$11" is group 1 followed by "1", so "$10$11$1" on
    // "abcdefghij" gives "ja1a"; with one group, "$01" is group 1, "$10" is group 1 followed by
    // "0", and "$3" stays as written.
    const std::u16string tenGroups = u"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)";
    const std::vector<ReplaceCase> cases = {
        {u"(a)(b)?", u"ab a", u"[$2$1]", kPlain, u"[ba] [a]"},
        {u"(a)(b)?", u"ab a", u"[$2$1]", kFirstOnly, u"[ba] a"},
        {u"b", u"abc", u"[$&]", kPlain, u"a[b]c"},
        {u"b", u"abc", u"[$`]", kPlain, u"a[a]c"},
        {u"b", u"abc", u"[$']", kPlain, u"a[c]c"},
        {u"b", u"abc", u"[$$]", kPlain, u"a[$]c"},
        {u"b", u"abc", u"$", kPlain, u"a$c"},
        {u"b", u"abc", u"$x$", kPlain, u"a$x$c"},
        {u"b", u"abc", u"$0$1", kPlain, u"a$0$1c"},
        {u"(b)", u"abc", u"$01|$10|$3", kPlain, u"ab|b0|$3c"},
        {u"(b)", u"abc", u"$00", kPlain, u"a$00c"},
        {tenGroups, u"abcdefghij", u"$10$11$1", kPlain, u"ja1a"},
        {u"x*", u"ab", u"-", kPlain, u"-a-b-"},
        {u"z", u"abc", u"-", kPlain, u"abc"},
        {u"B", u"abAB", u"-", kIgnoreCase, u"a-A-"},
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(Show(c.pattern) + " / " + Show(c.replacement));
        EXPECT_EQ(MakeEngine(c.pattern, c.options)->Replace(c.source, c.replacement), c.expected);
    }
}

TEST(RegExpEngine, DeepBacktrackingStillFindsTheMatch) {
    // Deep enough to outgrow the compiled matcher's stack on the way.
    const std::u16string subject = std::u16string(50000, u'a') + u"c";
    const auto matches = MakeEngine(u"(?:(a)|b)*c", kPlain)->Execute(subject);
    ASSERT_NE(matches, nullptr);
    ASSERT_EQ(matches->Count(), 1);
    EXPECT_EQ(matches->Item(0)->Value().size(), subject.size());
    // The group holds the 'a' taken on the last pass through the repetition.
    EXPECT_EQ(matches->Item(0)->SubMatches().Item(0), u"a");
}

TEST(RegExpEngine, OutOfRangeItemsAreEmpty) {
    // An index out of range on either level gives null or nullopt rather than failing.
    const auto matches = MakeEngine(u"(a)", kPlain)->Execute(u"a");
    ASSERT_EQ(matches->Count(), 1);
    EXPECT_EQ(matches->Item(1), nullptr);
    EXPECT_EQ(matches->Item(-1), nullptr);
    EXPECT_EQ(matches->Item(0)->SubMatches().Item(1), std::nullopt);
    EXPECT_EQ(matches->Item(0)->SubMatches().Item(-1), std::nullopt);
}

// Patterns given as data: what the script dialect lacks is refused, whatever PCRE2 would make of
// it, and what it has (lazy groups, classes holding the same characters, lookahead) is sound.
TEST(CheckPattern, RefusesSyntaxBeyondTheScriptDialect) {
    struct Case {
        std::u16string pattern;
        const char* problem;  // a piece of the problem; nullptr: sound
        long groups;
    };
    const Case cases[] = {
        {u"<cite>(.*?)/(.*?).html</cite>", nullptr, 2},
        {u"a(?:b|c)(?=d)(?!e)[(?<]\\(?<x", nullptr, 0},
        {u"[]a{2}?x+?\\++", nullptr, 0},
        {u"(?<=id=)(\\d+)", "lookbehind", 0},
        {u"(?<!x)y", "lookbehind", 0},
        {u"(?<id>\\d+)", "named groups", 0},
        {u"(?P<id>\\d+)", "named groups", 0},
        {u"(?'id'\\d+)", "named groups", 0},
        {u"(?i)abc", "inline flags", 0},
        {u"a(?s:.)b", "inline flags", 0},
        {u"(?>a+)b", "atomic groups", 0},
        {u"a++b", "possessive", 0},
        {u"a*+b", "possessive", 0},
        {u"a{2,3}+b", "possessive", 0},
        {u"a(?#note)b", "comments", 0},
        {u"(*UTF)a", "verbs", 0},
        {u"(unclosed", "rejects it", 0},
        {u"a)", "rejects it", 0},
    };
    for (const Case& c : cases) {
        // PatternCheck holds a problem text, empty when the pattern is sound, and the number of
        // capturing groups; the group count is checked only for sound patterns.
        const PatternCheck check = CheckPattern(c.pattern);
        SCOPED_TRACE(Show(c.pattern));
        if (c.problem == nullptr) {
            EXPECT_EQ(check.problem, "");
            EXPECT_EQ(check.groups, c.groups);
        } else {
            EXPECT_NE(check.problem.find(c.problem), std::string::npos) << check.problem;
        }
    }
}

}  // namespace
}  // namespace mojing::platform
