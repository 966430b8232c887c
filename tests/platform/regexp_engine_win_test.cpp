/*
 * Checks the behaviour the program depends on from RegExpEngine: matches with positions and
 * sub-matches, property names matched without regard to case, failure on unknown properties and on
 * rejected patterns, and Replace's dollar forms. Engine sets Global and Pattern through the named
 * setters before each test uses the object. If Create fails, Engine returns null and the test's
 * ASSERT_NE stops that test.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/regexp_engine.h"

// The system's VBScript.RegExp through its late-bound members. How its dialect compares with
// the Linux engine's is the differential test's business; these hold what the program relies on.
namespace mojing::platform {
namespace {

// global defaults to true, so Execute collects every match until a test turns Global off.
std::shared_ptr<RegExpEngine> Engine(std::u16string_view pattern, bool global = true) {
    auto engine = RegExpEngine::Create();
    if (engine == nullptr) return nullptr;
    EXPECT_TRUE(engine->PutBool("Global", global));
    EXPECT_TRUE(engine->PutText("Pattern", pattern));
    return engine;
}

TEST(RegExpEngineWin, ExecuteGivesMatchesWithPositionsAndSubMatches) {
    const auto engine = Engine(u"<b>(.*?)</b>(x)?");
    ASSERT_NE(engine, nullptr);
    const auto matches = engine->Execute(u"\u4E2D<b>\u6587</b> <b>y</b>x");
    ASSERT_NE(matches, nullptr);
    ASSERT_EQ(matches->Count(), 2);
    EXPECT_EQ(matches->Item(0)->Value(), u"<b>\u6587</b>");
    // FirstIndex counts UTF-16 units. The leading 中 takes index 0, so the first <b> is at 1. The
    // second <b> follows <b>文</b> and a space, so it is at 1 + 3 + 1 + 4 + 1 = 10.
    EXPECT_EQ(matches->Item(0)->FirstIndex(), 1);
    ASSERT_EQ(matches->Item(0)->SubMatches().Count(), 2);
    EXPECT_EQ(matches->Item(0)->SubMatches().Item(0), u"\u6587");
    EXPECT_EQ(matches->Item(0)->SubMatches().Item(1), u"") << "a group that took no part";
    EXPECT_EQ(matches->Item(1)->FirstIndex(), 10);
    EXPECT_EQ(matches->Item(1)->SubMatches().Item(1), u"x");
    // An index past the match count gives null, not an exception.
    EXPECT_EQ(matches->Item(2), nullptr);
    EXPECT_EQ(matches->Item(0)->SubMatches().Item(2), std::nullopt);

    ASSERT_TRUE(engine->PutBool("Global", false));
    EXPECT_EQ(engine->Execute(u"<b>1</b><b>2</b>")->Count(), 1);
    EXPECT_EQ(engine->Execute(u"nothing")->Count(), 0);
}

TEST(RegExpEngineWin, PropertiesAreReachedByNameAndAnUnknownOneFails) {
    const auto engine = Engine(u"^a.");
    ASSERT_NE(engine, nullptr);
    // As set, ^ anchors only at the start of the text and "a" does not match "A". Setting
    // MultiLine lets ^ match after the line feed, and IgnoreCase lets "a" match "A".
    EXPECT_EQ(engine->Execute(u"x\nAb")->Count(), 0);
    EXPECT_TRUE(engine->PutBool("ignorecase", true));
    EXPECT_TRUE(engine->PutBool("MULTILINE", true));
    EXPECT_EQ(engine->GetBool("IgnoreCase"), true);
    EXPECT_EQ(engine->GetText("pattern"), u"^a.");
    EXPECT_EQ(engine->Execute(u"x\nAb")->Count(), 1);

    // An unknown name fails both ways, and the failed put does not change how '.' behaves.
    EXPECT_FALSE(engine->PutBool("Singleline", true));
    EXPECT_EQ(engine->GetBool("Singleline"), std::nullopt);
    EXPECT_FALSE(engine->PutText("Source", u"x"));
    EXPECT_EQ(engine->Execute(u"a\nb")->Count(), 0) << "'.' still stops at a line feed";
}

TEST(RegExpEngineWin, ARejectedPatternGivesNothing) {
    const auto engine = Engine(u"(a");
    ASSERT_NE(engine, nullptr);
    // "(a" leaves a group unclosed. Execute gives null and Replace gives nullopt, rather than an
    // empty result. A valid pattern later brings the same object back into use.
    EXPECT_EQ(engine->Execute(u"a"), nullptr);
    EXPECT_EQ(engine->Replace(u"a", u"b"), std::nullopt);
    ASSERT_TRUE(engine->PutText("Pattern", u"(a)"));
    EXPECT_NE(engine->Execute(u"a"), nullptr);
}

TEST(RegExpEngineWin, ReplaceReadsTheDollarForms) {
    const auto engine = Engine(u"(\\d+)-(\\d+)");
    ASSERT_NE(engine, nullptr);
    // $2 and $1 are the groups, $& is the whole match and $$ is a literal dollar. Both matches are
    // replaced because Global is on.
    EXPECT_EQ(engine->Replace(u"1-2 and 3-4", u"$2-$1 [$&] $$"), u"2-1 [1-2] $ and 4-3 [3-4] $");
    ASSERT_TRUE(engine->PutBool("Global", false));
    // $` is the text before the match, which is empty here. With Global off, "3-4" is left as it
    // was.
    EXPECT_EQ(engine->Replace(u"1-2 and 3-4", u"<$`>"), u"<> and 3-4");
}

}  // namespace
}  // namespace mojing::platform
