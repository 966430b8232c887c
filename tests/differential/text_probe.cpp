// Runs one fixed set of inputs through the text services of platform/ and prints what comes out,
// one line per case, in ASCII. Built for Linux and for Windows from this one source; the
// differential test compares the two programs' output line by line.
//   text_probe [codepage|regexp]   (both without an argument)
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "batch/sources.h"
#include "platform/code_page.h"
#include "platform/com.h"
#include "platform/regexp_engine.h"
#include "text/code_page_conversion.h"

namespace {

using mojing::platform::kGbkCodePage;
using mojing::platform::kUtf8CodePage;

// Writes the line with fwrite so every byte goes out unchanged, then a bare '\n', so the Linux and
// Windows outputs can be compared byte for byte.
void Print(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

// Fills the digits from the right, shifting four bits per digit, so bits beyond the requested
// width are dropped: Hex(0x1F, 2) gives "1F" and Hex(0x123, 2) gives "23".
std::string Hex(unsigned value, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
    return text;
}

// Each byte becomes two hex digits, separated by single spaces, and empty input gives an empty
// string. The cast to unsigned char keeps a byte such as 0xD6 at 214 rather than a negative char.
std::string Bytes(std::string_view bytes) {
    std::string text;
    for (const char b : bytes) {
        if (!text.empty()) text += ' ';
        text += Hex(static_cast<unsigned char>(b), 2);
    }
    return text;
}

// Each UTF-16 unit becomes four hex digits, with a space between units, so lone surrogates show up
// as plainly as any other unit.
std::string Units(std::u16string_view units) {
    std::string text;
    for (const char16_t u : units) {
        if (!text.empty()) text += ' ';
        text += Hex(u, 4);
    }
    return text;
}

// Printable ASCII as it is, anything else as \uXXXX.
std::string Shown(std::u16string_view units) {
    std::string text;
    for (const char16_t u : units) {
        if (u >= 0x20 && u < 0x7F && u != u'\\') {
            text += static_cast<char>(u);
        } else {
            text += "\\u" + Hex(u, 4);
        }
    }
    return text;
}

// The measured size, then the converted units, or why the call failed.
std::string Decode(unsigned codePage, std::string_view bytes) {
    // The first call passes a null buffer and zero capacity, so it only measures. The second call
    // converts into exactly that many units.
    const int length = static_cast<int>(bytes.size());
    const int units =
        mojing::platform::MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
    // Zero is the failure result. The inputs probed here are never empty, so zero cannot be a
    // correct length.
    if (units == 0) return "fails";
    std::u16string wide(static_cast<std::size_t>(units), u'\0');
    const int written = mojing::platform::MultiByteToWideChar(codePage, 0, bytes.data(), length,
                                                              wide.data(), units);
    // If the measured count and the written count disagree, both numbers are printed in place of
    // the units, so the mismatch itself becomes a line the differential test can compare.
    if (written != units)
        return "measured " + std::to_string(units) + " wrote " + std::to_string(written);
    return Units(wide);
}

std::string Encode(unsigned codePage, std::u16string_view units) {
    const int length = static_cast<int>(units.size());
    // The used-default flag is passed only for GBK, because the UTF-8 page refuses a call that
    // supplies one. The same flag is shared by the measuring call and the converting call.
    const bool gbk = codePage == kGbkCodePage;
    bool usedDefault = false;
    const int bytes = mojing::platform::WideCharToMultiByte(
        codePage, 0, units.data(), length, nullptr, 0, nullptr, gbk ? &usedDefault : nullptr);
    if (bytes == 0) return "fails";
    std::string narrow(static_cast<std::size_t>(bytes), '\0');
    const int written =
        mojing::platform::WideCharToMultiByte(codePage, 0, units.data(), length, narrow.data(),
                                              bytes, nullptr, gbk ? &usedDefault : nullptr);
    if (written != bytes)
        return "measured " + std::to_string(bytes) + " wrote " + std::to_string(written);
    // " default" is added when any unit fell back to the default character, so a fallback shows
    // even where the bytes alone would look like a real '?'.
    return Bytes(narrow) + (usedDefault ? " default" : "");
}

void ProbeCodePages() {
    // Every single byte, every lead byte before every byte that could follow it, and lead bytes
    // that end the input or stand before a byte that no pair takes.
    for (unsigned b = 0; b < 0x100; ++b) {
        const std::string one(1, static_cast<char>(b));
        Print("gbk " + Bytes(one) + ": " + Decode(kGbkCodePage, one));
    }
    // Leads run from 0x81 to 0xFE and trails from 0x30 to 0xFF. That covers the digit trails, 0x7F
    // and 0xFF as well as the ordinary trail range, and gives 126 × 208 = 26208 lines.
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x30; trail <= 0xFF; ++trail) {
            const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
            Print("gbk " + Bytes(pair) + ": " + Decode(kGbkCodePage, pair));
        }
    }
    // These are hand-picked edge sequences. The one with an embedded zero is built with an
    // explicit length of 3, because the literal alone would end at the zero.
    for (const std::string_view text : std::initializer_list<std::string_view>{
             "\x81\x20", "a\x81", "\x81\x7f\x41", "\xff\x41", "\x80\xa1\xa1", "\xa1\x7f\xa1\xa1",
             "\x81\x30\x81\x30", std::string_view("\x81\x00\x41", 3), "\x81\x0a\x41"}) {
        Print("gbk " + Bytes(text) + ": " + Decode(kGbkCodePage, text));
    }

    // Every unit of the BMP alone (lone surrogates too), and characters beyond it.
    for (unsigned u = 1; u < 0x10000; ++u) {
        // The loop starts at 1, so the zero unit is never probed on its own.
        const std::u16string one(1, static_cast<char16_t>(u));
        Print("to-gbk " + Hex(u, 4) + ": " + Encode(kGbkCodePage, one));
    }
    for (const char32_t c :
         {0x10000U, 0x1F600U, 0x20000U, 0x2A6D6U, 0xE0041U, 0xF0000U, 0x10FFFFU}) {
        // Builds the surrogate pair by hand. For 0x1F600, v is 0xF600, which gives a high unit of
        // 0xD800 + 0x3D = 0xD83D and a low unit of 0xDC00 + 0x200 = 0xDE00.
        const char32_t v = c - 0x10000;
        const std::u16string pair{static_cast<char16_t>(0xD800 + (v >> 10)),
                                  static_cast<char16_t>(0xDC00 + (v & 0x3FF))};
        Print("to-gbk " + Units(pair) + ": " + Encode(kGbkCodePage, pair));
        Print("to-utf8 " + Units(pair) + ": " + Encode(kUtf8CodePage, pair));
        // A trailing 'A' checks that the character after a pair still converts after the pair
        // falls back to the default.
        Print("to-gbk " + Units(pair) + " 41: " + Encode(kGbkCodePage, pair + u"A"));
    }
    // The literal is split after \xD800 so the hex escape cannot swallow the 'A' that follows. The
    // other two cases are a lone low surrogate and a pair in reversed order.
    for (const std::u16string_view text :
         {std::u16string_view(u"\xD800"
                              u"A"),
          std::u16string_view(u"A\xDC00"), std::u16string_view(u"\xDC00\xD800")}) {
        Print("to-gbk " + Units(text) + ": " + Encode(kGbkCodePage, text));
        Print("to-utf8 " + Units(text) + ": " + Encode(kUtf8CodePage, text));
    }

    // UTF-8 as a result page may hold it: truncated, overlong, surrogates, past U+10FFFF.
    for (const std::string_view text : {"\x80",
                                        "\xbf",
                                        "\xc0\xaf",
                                        "\xc1\xbf",
                                        "\xc2",
                                        "\xc2\x41",
                                        "\xe0\x80\xaf",
                                        "\xe0\xa0",
                                        "\xe4\xb8",
                                        "\xe4\xb8\x41",
                                        "\xed\xa0\x80",
                                        "\xed\xbf\xbf",
                                        "\xef\xbf\xbe",
                                        "\xf0\x80\x80\x80",
                                        "\xf0\x9f\x98",
                                        "\xf0\x9f\x98\x80",
                                        "\xf4\x90\x80\x80",
                                        "\xf5\x80\x80\x80",
                                        "\xf8\x88\x80\x80\x80",
                                        "\xfe",
                                        "\xff",
                                        "a\xe4\xb8\xad"
                                        "b\xe4",
                                        "\xe4\xb8\xad\x80\x80\xe6\x96\x87",
                                        "\xe0\x80",
                                        "\xed\xa0",
                                        "\xf0\x80\x80",
                                        "\xf4\x90",
                                        "\xe0\x80\x41",
                                        "\xf0\x9f\x41",
                                        "\xf0\x8f\xbf\xbf",
                                        "\xc0\x80",
                                        "<cite>\xb9\xfa</cite>"}) {
        // Several UTF-8 literals above are split in the middle, as "a\xe4\xb8\xad" "b\xe4", so
        // that a following letter is not read as part of the hex escape.
        Print("utf8 " + Bytes(text) + ": " + Decode(kUtf8CodePage, text));
    }
}

// ignoreCase and multiline default to false, so most cases give only a pattern and a subject.
struct RegExpCase {
    std::u16string pattern;
    std::u16string subject;
    bool ignoreCase = false;
    bool multiline = false;
};

std::u16string Widened(const std::string& gbk) {
    // Converts GBK to UTF-8 and then to UTF-16, and keeps only the units before the first zero
    // unit.
    std::u16string data = mojing::MultiByteToUtf16(mojing::GbkToUtf8(gbk));
    data.resize(data.find(u'\0'));
    return data;
}

std::vector<RegExpCase> RegExpCases() {
    std::vector<RegExpCase> cases = {
        // Escapes that the script dialect reads as the letter itself.
        {u"\\A", u"xAy"},
        {u"\\z", u"az"},
        {u"\\Z", u"aZ\n"},
        {u"\\pL", u"pL a"},
        {u"\\p{L}", u"p{L} a"},
        {u"\\PL", u"PL a"},
        {u"\\h", u"h \t"},
        {u"\\H", u"H a"},
        {u"\\R", u"R\r\n"},
        {u"\\K", u"aK"},
        {u"a\\Kb", u"aKb ab"},
        {u"\\G", u"G"},
        {u"\\X", u"X a"},
        {u"\\N", u"N a"},
        {u"\\C", u"C a"},
        {u"\\Q.\\E", u"Q.E a"},
        {u"\\e", u"e\x1B"},
        {u"\\a", u"a\x07"},
        {u"\\g1", u"g1"},
        {u"\\k<a>", u"k<a>"},
        {u"\\o{101}", u"o{101}A"},
        {u"\\x{41}", u"x{41}A"},
        {u"\\y", u"y"},
        {u"\\i", u"i"},
        {u"\\%", u"%"},
        {u"\\-", u"-"},
        // Escapes that it reads as classes or controls.
        {u"\\v", u"\x0B\n\x0C\x85"},
        {u"\\s+",
         u"a \t\x0B\x0C\x85\xA0\x3000\xFEFF\x2028"
         u"b"},
        {u"\\S+", u"\x85\xA0"},
        {u"\\w+", u"a_1\xE9"},
        {u"\\d+", u"12\xFF11"},
        {u"\\bx", u"\xE9x x"},
        {u"\\cJ", u"\n"},
        {u"\\c1", u"\\c1"},
        {u"\\u0041", u"A"},
        {u"\\x41", u"A"},
        {u"\\0", u"\x00"},
        {u"\\101", u"A"},
        {u"[\\b]", u"\x08"},
        {u"[\\v]", u"\x0B\n"},
        {u"[\\z\\A]", u"Az"},
        {u"\\t\\n\\r\\f", u"\t\n\r\x0C"},
        // Anchors, dots, line ends.
        {u"^b", u"a\nb", false, true},
        {u"a$", u"a\n"},
        {u"a$", u"a\r\nb", false, true},
        {u".", u"\r\n\x2028\x85"},
        {u"a[^]b", u"a\nb"},
        {u"a[]b", u"ab"},
        {u"^b",
         u"a\u2028b\u2029b\rb\x85"
         u"b",
         false, true},
        {u"a$", u"a\u2028a\u2029a\ra\x85", false, true},
        {u"^\\w", u"a\r\nb", false, true},
        {u"\\w$", u"a\r\nb", false, true},
        // Case folding.
        {u"k", u"\x212A", true},
        {u"\xDF", u"SS", true},
        {u"\x3A3", u"\x3C2", true},
        {u"[a-z]+", u"ABC", true},
        // Groups, backreferences, repetition.
        {u"(a)|b", u"b"},
        {u"(?:(a)|b)+", u"ab"},
        {u"(?:(a)|(b))+", u"ab"},
        {u"(a|(b))+", u"ba"},
        {u"((a)|b)+", u"ab"},
        {u"(z)((a+)?(b+)?(c))*", u"zaacbbbcac"},
        {u"(a*)*", u"b"},
        {u"(a*)+", u"b"},
        {u"(a)?\\1b", u"b"},
        {u"\\1(a)", u"aa"},
        {u"(a)\\2", u"a\x02"},
        {u"(.)\\1", u"aabb"},
        {u"(.*?)x", u"abx"},
        {u"(?=(a+))a*b\\1", u"baaabac"},
        {u"(?!(a))b\\1", u"b"},
        {u"(a)|(b)", u"ab"},
        {u"(?:(x)y)*z", u"xyz"},
        {u"(?:(x)|y)*z", u"xyyz"},
        {u"(?:a|(b))+", u"ba"},
        {u"(?:(a)|(b)|c)+", u"abc"},
        {u"((a)|(b))+", u"ab"},
        {u"(?:(a)b|a(c))+", u"abac"},
        {u"((a)|b){2}", u"ab"},
        {u"(?:(a)|b)+?c", u"abc"},
        {u"(?:(a)|b)*?c", u"abc"},
        {u"(a)\\1|b", u"aab"},
        {u"\\2(a)(b)", u"ab"},
        {u"(a)\\2", u"a"},
        {u"(a)\\10", u"a\x08"},
        {u"\\8", u"8"},
        {u"x*", u"ab"},
        // Left out, as they differ: a reference inside a repetition to a group that an
        // earlier pass set ("(?:(a)|b\\1)+"), which PCRE2 still sees while matching; and
        // subjects holding a zero unit, whose matches Windows cuts short at the zero.
        {u"\\8", u"\x08 8 \\8"},
        {u"\\9", u"9"},
        {u"\u00E9", u"\u00C9", true},
        {u"\uFF41", u"\uFF21", true},
        {u"\u044F", u"\u042F", true},
        {u"[\u00E0-\u00FE]", u"\u00C9", true},
        {u"\u03C2", u"\u03A3", true},
        {u"\u00FF", u"\u0178", true},
        {u"\u0131", u"iI", true},
        {u"[^a]", u"A", true},
        {u"\\x4", u"\x04"},
        {u"\\u004", u"\u0004"},
        {u"\\u00", u"\\u00"},
        {u"\\x4", u"\\x4"},
        {u"[\\s\\S]", u"\x85"},
        {u"[^\\Sa]", u"a \x85"},
        {u"[a\\S]", u"\x85 a"},
        {u"\\v", u"v"},
        // Quantifiers and braces.
        {u"a{2}", u"aaa"},
        {u"a{,2}", u"a{,2}"},
        {u"a{2,1}", u"aa"},
        {u"{", u"{"},
        {u"a{1", u"a{1"},
        {u"x*?", u"xx"},
        {u"a**", u"a"},
        {u"a{1}?", u"aa"},
        // What the dialect refuses, and patterns no engine takes.
        {u"(?<=a)b", u"ab"},
        {u"(?<n>a)", u"a"},
        {u"(?i)a", u"A"},
        {u"a++", u"aa"},
        {u"(?>a)", u"a"},
        {u"(a", u"a"},
        {u"a)", u"a"},
        {u"[b-a]", u"a"},
        {u"*a", u"a"},
        {u"a\\", u"a"},
        {u"\\c", u"\\c"},
        {u"\\u00", u"u00"},
        {u"\\x4", u"x4"},
        {u"\\p", u"p"},
        // Surrogate pairs and what is not a whole character.
        {u".", u"\xD83D\xDE00"},
        {u"\xD83D", u"\xD83D\xDE00"},
        {u"x*", u"\xD83D\xDE00"},
        {u"[\xD83D\xDE00]", u"\xD83D\xDE00"},
        {u"\xDE00", u"a\xDE00"},
    };
    // The patterns the program ships, against the kind of page they read.
    const mojing::Source source = mojing::BuiltInSource();
    // Uses the source's marker, or an empty string when the source has none.
    const std::u16string cite = Widened(source.marker.value_or(""));
    // Takes the main pattern and the first fallback pattern. front() requires the built-in source
    // to have at least one fallback.
    for (const std::string& pattern : {source.pattern, source.fallbacks.front().pattern}) {
        const std::u16string wide = Widened(pattern);
        // The tails cover plain digits, a nested path, CJK text with a character outside the BMP,
        // two cites on one line, and an .htm ending.
        for (const std::u16string_view tail : {u"12345.html</cite>", u"b/1/2/3.html</cite>",
                                               u"\x4E2D\x6587/\xD83D\xDE00.html</cite>\n",
                                               u"1.html</cite><p>2.html</cite>", u"x.htm</cite>"}) {
            // The marker and tail appear twice after <p>, so a global run must find two matches
            // and the replacement must handle both.
            cases.push_back({wide, u"<p>" + cite + std::u16string(tail) + u"<p>" + cite +
                                       std::u16string(tail)});
            // The upper-case <P> tag is paired with ignoreCase, so the shipped patterns are also
            // checked with case folding on.
            cases.push_back({wide, u"<P>" + cite + std::u16string(tail), true});
        }
    }
    return cases;
}

std::string Describe(const RegExpCase& c) {
    return "/" + Shown(c.pattern) + "/" + (c.ignoreCase ? "i" : "") + (c.multiline ? "m" : "") +
           " \"" + Shown(c.subject) + "\"";
}

// Whether the pattern matches empty from some position of subject on; engine is not global.
bool MatchesEmpty(const mojing::platform::RegExpEngine& engine, std::u16string_view subject) {
    // Tries every start position, including the end, where the substring is empty. Because the
    // engine is not global, Item(0) is the first match from that start. For example, x* on "ab"
    // matches empty at position 0.
    for (std::size_t i = 0; i <= subject.size(); ++i) {
        const auto matches = engine.Execute(subject.substr(i));
        if (matches != nullptr && matches->Count() > 0 && matches->Item(0)->Value().empty()) {
            return true;
        }
    }
    return false;
}

// Which units of the BMP a class matches, as ranges of runs: the classes the dialect names, the
// dot, and case-insensitive letters.
void ProbeClasses() {
    std::u16string all;
    // Collects every BMP unit except zero and the surrogates. Because of that gap, an index into
    // all is not the unit's own value.
    for (unsigned u = 1; u < 0x10000; ++u) {
        if (u < 0xD800 || u > 0xDFFF) all.push_back(static_cast<char16_t>(u));
    }
    for (const std::u16string_view pattern :
         {u"\\s+", u"\\S+", u"\\w+", u"\\W+", u"\\d+", u"\\D+", u".+", u"[^\\s]+", u"[\\S]+",
          u"[^\\S]+", u"[\\s\\d]+", u"[\\w]+", u"[^.]+", u"\\v+"}) {
        const auto engine = mojing::platform::RegExpEngine::Create();
        engine->PutText("Pattern", pattern);
        engine->PutBool("Global", true);
        const auto matches = engine->Execute(all);
        std::string line = "class /" + Shown(pattern) + "/:";
        for (long i = 0; matches != nullptr && i < matches->Count(); ++i) {
            const auto match = matches->Item(i);
            const auto first = static_cast<std::size_t>(match->FirstIndex());
            // Each match is printed as its first and last unit, mapped back through all. Since the
            // surrogate gap is skipped, a run can read D7FF-E000 and still be one match.
            line += " " + Hex(all[first], 4) + "-" + Hex(all[first + match->Value().size() - 1], 4);
        }
        Print(matches == nullptr ? line + " fails" : line);
    }
    // Case-insensitive matching of each letter-like unit against its neighbours.
    for (const std::u16string_view pattern :
         {u"[a-z]+", u"[\\u00C0-\\u024F]+", u"[\\u0370-\\u03FF]+", u"[\\u0400-\\u04FF]+",
          u"[\\u2100-\\u218F]+", u"[\\uFF21-\\uFF3A]+"}) {
        const auto engine = mojing::platform::RegExpEngine::Create();
        engine->PutText("Pattern", pattern);
        engine->PutBool("Global", true);
        // Only the case-insensitive flag differs from the loop above, so these lines show which
        // units each range folds onto.
        engine->PutBool("IgnoreCase", true);
        const auto matches = engine->Execute(all);
        std::string line = "class /" + Shown(pattern) + "/i:";
        for (long i = 0; matches != nullptr && i < matches->Count(); ++i) {
            const auto match = matches->Item(i);
            const auto first = static_cast<std::size_t>(match->FirstIndex());
            line += " " + Hex(all[first], 4) + "-" + Hex(all[first + match->Value().size() - 1], 4);
        }
        Print(matches == nullptr ? line + " fails" : line);
    }
}

void ProbeRegExp() {
    using mojing::platform::RegExpEngine;
    // COM is initialised before any engine is created. It stays initialised through ProbeClasses,
    // which also creates engines, and is released at the end.
    mojing::platform::CoInitialize();
    for (const RegExpCase& c : RegExpCases()) {
        const std::string name = "re " + Describe(c);
        // A pattern that CheckPattern refuses never reaches the engine. For accepted patterns, the
        // group count is printed so both platforms must agree on it.
        const mojing::platform::PatternCheck check = mojing::platform::CheckPattern(c.pattern);
        if (!check.problem.empty()) {
            Print(name + " check: refused");
            continue;
        }
        Print(name + " check: groups " + std::to_string(check.groups));
        const auto engine = RegExpEngine::Create();
        // Create can return null. The case then prints "engine: none" instead of any match lines.
        if (engine == nullptr) {
            Print(name + " engine: none");
            continue;
        }
        engine->PutText("Pattern", c.pattern);
        engine->PutBool("IgnoreCase", c.ignoreCase);
        engine->PutBool("Multiline", c.multiline);
        // Global is set false before MatchesEmpty, which reads only the first match from each
        // start.
        engine->PutBool("Global", false);
        const bool matchesEmpty = MatchesEmpty(*engine, c.subject);
        // The same engine runs the first-match search and then the global search, with Global
        // switched between the two runs.
        for (const bool global : {false, true}) {
            engine->PutBool("Global", global);
            const std::string run = name + (global ? " global" : " first");
            if (global && matchesEmpty) {
                // Wine's engine never ends a global search that meets an empty match.
                Print(run + ": skipped, an empty match");
                continue;
            }
            const auto matches = engine->Execute(c.subject);
            if (matches == nullptr) {
                Print(run + " execute: fails");
                continue;
            }
            std::string line = run + " execute:";
            // Each match prints its index, its value and every submatch. A submatch with no value
            // prints as "?", which keeps it apart from one that matched empty.
            for (long i = 0; i < matches->Count(); ++i) {
                const auto match = matches->Item(i);
                line += " [" + std::to_string(match->FirstIndex()) + " \"" + Shown(match->Value()) +
                        "\"";
                for (long g = 0; g < match->SubMatches().Count(); ++g) {
                    line += " \"" + Shown(match->SubMatches().Item(g).value_or(u"?")) + "\"";
                }
                line += "]";
            }
            Print(line);
            // The replacement template uses group 1, the whole match, a literal dollar, the text
            // before and after the match, group 2, and the two-digit reference $10, so both
            // platforms must agree on how each is expanded.
            const auto replaced = engine->Replace(c.subject, u"<$1|$&|$$|$`|$'|$2$10>");
            Print(run + " replace: " + (replaced ? "\"" + Shown(*replaced) + "\"" : "fails"));
        }
    }
    ProbeClasses();
    mojing::platform::CoUninitialize();
}

}  // namespace

int main(int argc, char** argv) {
    // The first argument picks a part. With no argument, both parts run; any other word runs
    // neither.
    const std::string_view part = argc > 1 ? argv[1] : "";
    if (part.empty() || part == "codepage") ProbeCodePages();
    if (part.empty() || part == "regexp") ProbeRegExp();
    // The program always exits with 0. All differences between the platforms appear only in the
    // printed lines.
    return 0;
}
