#include "platform/regexp_engine.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace mojing::platform {

namespace {

struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using CodePtr = std::unique_ptr<pcre2_code, CodeDeleter>;
using MatchDataPtr = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

PCRE2_SPTR Units(std::u16string_view text) { return reinterpret_cast<PCRE2_SPTR>(text.data()); }

// Members are found by name the way a late-bound caller finds them: without regard to case.
bool IsMember(std::string_view asked, std::string_view member) {
    return std::equal(asked.begin(), asked.end(), member.begin(), member.end(), [](char a, char b) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(a) == lower(b);
    });
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Where the next search starts after an empty match at offset: one unit on, or past the whole
// pair when a surrogate pair starts there (a search may not begin inside a character).
PCRE2_SIZE StepPast(std::u16string_view subject, PCRE2_SIZE offset) {
    if (offset + 1 < subject.size() && IsHighSurrogate(subject[offset]) &&
        IsLowSurrogate(subject[offset + 1])) {
        return offset + 2;
    }
    return offset + 1;
}

// Calls onMatch with the offset vector of each match in order (only the first unless global).
// False when matching itself failed (a resource limit), so that a partial list is never
// taken for the whole.
template <typename OnMatch>
bool ForEachMatch(const pcre2_code* code, std::u16string_view subject, bool global,
                  OnMatch&& onMatch) {
    const MatchDataPtr data(pcre2_match_data_create_from_pattern(code, nullptr));
    if (!data) return false;
    PCRE2_SIZE start = 0;
    while (start <= subject.size()) {
        int rc = pcre2_match(code, Units(subject), subject.size(), start, 0, data.get(), nullptr);
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
            // The interpreter keeps its backtracking on the heap and goes deeper.
            rc = pcre2_match(code, Units(subject), subject.size(), start, PCRE2_NO_JIT, data.get(),
                             nullptr);
        }
        if (rc == PCRE2_ERROR_NOMATCH) return true;
        if (rc < 0) return false;
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
        onMatch(ovector, pcre2_get_ovector_count(data.get()));
        if (!global) return true;
        start = ovector[1] > ovector[0] ? ovector[1] : StepPast(subject, ovector[1]);
    }
    return true;
}

std::u16string Group(std::u16string_view subject, const PCRE2_SIZE* ovector, uint32_t pairs,
                     uint32_t group) {
    if (group >= pairs || ovector[2 * group] == PCRE2_UNSET) return {};
    return std::u16string(
        subject.substr(ovector[2 * group], ovector[2 * group + 1] - ovector[2 * group]));
}

bool IsDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// Appends the replacement for one match: "$$", "$&", "$`", "$'" and "$n"/"$nn", where two digits
// are read as one group number only when that group exists, else as "$n" and a literal digit.
// Anything else, a lone "$" included, stands for itself.
void AppendReplacement(std::u16string& out, std::u16string_view replacement,
                       std::u16string_view source, const PCRE2_SIZE* ovector, uint32_t pairs,
                       uint32_t groupCount) {
    for (size_t i = 0; i < replacement.size(); ++i) {
        const char16_t unit = replacement[i];
        if (unit != u'$' || i + 1 == replacement.size()) {
            out.push_back(unit);
            continue;
        }
        const char16_t next = replacement[i + 1];
        if (next == u'$') {
            out.push_back(u'$');
            ++i;
        } else if (next == u'&') {
            out.append(source.substr(ovector[0], ovector[1] - ovector[0]));
            ++i;
        } else if (next == u'`') {
            out.append(source.substr(0, ovector[0]));
            ++i;
        } else if (next == u'\'') {
            out.append(source.substr(ovector[1]));
            ++i;
        } else if (IsDigit(next)) {
            uint32_t group = next - u'0';
            size_t digits = 1;
            if (i + 2 < replacement.size() && IsDigit(replacement[i + 2])) {
                const uint32_t twoDigits = group * 10 + (replacement[i + 2] - u'0');
                if (twoDigits <= groupCount) {
                    group = twoDigits;
                    digits = 2;
                }
            }
            if (group >= 1 && group <= groupCount) {
                out.append(Group(source, ovector, pairs, group));
            } else {
                out.append(replacement.substr(i, 1 + digits));
            }
            i += digits;
        } else {
            out.push_back(u'$');
        }
    }
}

// The script dialect's white space, as its \s reads it. Units are spelt "\uXXXX": with
// PCRE2_ALT_BSUX that is PCRE2's spelling of a code unit too, and "\x{...}" is not.
constexpr char16_t kScriptSpaces[] =
    u"\\u0009-\\u000D\\u0020\\u0085\\u00A0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F"
    u"\\u205F\\u3000";
// With Multiline, '^' and '$' meet every line end that '.' stops at, and nothing else.
constexpr char16_t kScriptLineStart[] = u"(?:^|(?<=[\\n\\r\\u2028\\u2029]))";
constexpr char16_t kScriptLineEnd[] = u"(?:$|(?=[\\n\\r\\u2028\\u2029]))";
// What the script dialect's '.' matches: anything but a line end.
constexpr char16_t kScriptDot[] = u"[^\\n\\r\\u2028\\u2029]";

bool IsAsciiLetter(char16_t unit) {
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
}
bool IsOctalDigit(char16_t unit) { return unit >= u'0' && unit <= u'7'; }
bool IsHexDigit(char16_t unit) {
    return IsDigit(unit) || (unit >= u'a' && unit <= u'f') || (unit >= u'A' && unit <= u'F');
}
unsigned HexValue(char16_t unit) {
    return IsDigit(unit) ? unit - u'0' : (unit | 0x20u) - u'a' + 10;
}

std::u16string CodeUnitEscape(unsigned value) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string text = u"\\u";
    for (int shift = 12; shift >= 0; shift -= 4) text.push_back(kDigits[(value >> shift) & 0xF]);
    return text;
}

// The pattern spelt for PCRE2 so that it reads as the script engine reads it, and what is needed
// to read PCRE2's groups back as the pattern's own.
struct ScriptPattern {
    std::u16string pcre;
    uint32_t groups = 0;                 // the pattern's own capturing groups
    std::vector<uint32_t> numbers{0};    // PCRE2's number of each of them, from 1
    std::vector<uint32_t> iteration{0};  // per PCRE2 group: the group that spans the last pass of
                                         // the repetition around it, 0 when there is none
};

// A group of the pattern, found before it is spelt again.
struct Opening {
    std::size_t position;
    bool capturing;
    bool lookaround;
    bool repeated;  // a quantifier follows its ')'
};

bool QuantifierAt(std::u16string_view pattern, std::size_t i) {
    if (i >= pattern.size()) return false;
    const char16_t unit = pattern[i];
    if (unit == u'*' || unit == u'+' || unit == u'?') return true;
    if (unit != u'{') return false;
    std::size_t k = i + 1;
    const std::size_t digits = k;
    while (k < pattern.size() && IsDigit(pattern[k])) ++k;
    if (k == digits) return false;
    if (k < pattern.size() && pattern[k] == u',') {
        ++k;
        while (k < pattern.size() && IsDigit(pattern[k])) ++k;
    }
    return k < pattern.size() && pattern[k] == u'}';
}

// Where a class that starts at i ("[") ends: the position of its ']', or the pattern's end when
// it has none. "[]" and "[^]" are whole classes.
std::size_t ClassEnd(std::u16string_view pattern, std::size_t i) {
    std::size_t k = i + 1;
    if (k < pattern.size() && pattern[k] == u'^') ++k;
    if (k < pattern.size() && pattern[k] == u']') return k;
    for (; k < pattern.size(); ++k) {
        if (pattern[k] == u'\\') {
            ++k;
        } else if (pattern[k] == u']') {
            return k;
        }
    }
    return pattern.size();
}

std::vector<Opening> FindGroups(std::u16string_view pattern) {
    std::vector<Opening> openings;
    std::vector<std::size_t> open;  // indexes into openings
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char16_t unit = pattern[i];
        if (unit == u'\\') {
            ++i;
        } else if (unit == u'[') {
            i = ClassEnd(pattern, i);
        } else if (unit == u'(') {
            const bool question = i + 1 < pattern.size() && pattern[i + 1] == u'?';
            const bool lookaround = question && i + 2 < pattern.size() &&
                                    (pattern[i + 2] == u'=' || pattern[i + 2] == u'!');
            open.push_back(openings.size());
            openings.push_back({i, !question, lookaround, false});
        } else if (unit == u')' && !open.empty()) {
            openings[open.back()].repeated = QuantifierAt(pattern, i + 1);
            open.pop_back();
        }
    }
    return openings;
}

// One escape "\x..." at pattern[i] (the backslash), spelt for PCRE2; inClass when inside a
// class, where \S cannot be spelt and is reported instead. Returns the units taken.
std::size_t SpellEscape(std::u16string_view pattern, std::size_t i, bool inClass,
                        const ScriptPattern& script, std::u16string& out, bool& nonSpace) {
    if (i + 1 >= pattern.size()) {
        out.push_back(u'\\');  // PCRE2 refuses it, as the script engine does
        return 1;
    }
    const char16_t next = pattern[i + 1];
    switch (next) {
        case u'd':
        case u'D':
        case u'w':
        case u'W':
        case u'f':
        case u'n':
        case u'r':
        case u't':
            out.append({u'\\', next});
            return 2;
        case u'x':
        case u'u': {
            // As many hex digits as there are, up to two or four; none leaves the letter.
            const std::size_t most = next == u'x' ? 2 : 4;
            std::size_t k = i + 2;
            unsigned value = 0;
            while (k < pattern.size() && k < i + 2 + most && IsHexDigit(pattern[k])) {
                value = value * 16 + HexValue(pattern[k++]);
            }
            if (k == i + 2) {
                out.push_back(next);
            } else {
                out.append(CodeUnitEscape(value));
            }
            return k - i;
        }
        case u'b':
        case u'B':
            if (inClass) {
                out.append(next == u'b' ? u"\\u0008" : u"B");
            } else {
                out.append({u'\\', next});
            }
            return 2;
        case u's':
            out.append(inClass ? u"" : u"[");
            out.append(kScriptSpaces);
            out.append(inClass ? u"" : u"]");
            return 2;
        case u'S':
            if (inClass) {
                nonSpace = true;
            } else {
                out.append(u"[^");
                out.append(kScriptSpaces);
                out.append(u"]");
            }
            return 2;
        case u'v':
            out.append(u"\\u000B");
            return 2;
        case u'c':
            if (i + 2 < pattern.size() && IsAsciiLetter(pattern[i + 2])) {
                out.append({u'\\', u'c', pattern[i + 2]});
                return 3;
            }
            out.append(u"\\\\c");  // a backslash and a 'c'
            return 2;
        default:
            break;
    }
    if (IsDigit(next)) {
        if (next == u'0' && !(i + 2 < pattern.size() && IsDigit(pattern[i + 2]))) {
            out.append(u"\\u0000");
            return 2;
        }
        std::size_t end = i + 1;
        uint32_t number = 0;
        while (end < pattern.size() && IsDigit(pattern[end]) && number <= 0xFFFF) {
            number = number * 10 + (pattern[end] - u'0');
            ++end;
        }
        if (!inClass && number >= 1 && number <= script.groups) {
            out.append(u"\\g{");
            for (const char c : std::to_string(script.numbers[number])) out.push_back(c);
            out.append(u"}");
            return end - i;
        }
        // No such group: an octal escape of up to three digits below 0400, else the digit.
        std::size_t k = i + 1;
        unsigned value = 0;
        while (k < pattern.size() && k < i + 4 && IsOctalDigit(pattern[k]) &&
               value * 8 + (pattern[k] - u'0') < 0400) {
            value = value * 8 + (pattern[k] - u'0');
            ++k;
        }
        if (k == i + 1) {
            out.append({u'\\', u'\\', next});  // \8 and \9 stand for themselves, backslash and all
            return 2;
        }
        out.append(CodeUnitEscape(value));
        return k - i;
    }
    // Every other escape is the character itself.
    if (IsAsciiLetter(next) || next >= 0x80) {
        out.push_back(next);
    } else {
        out.append({u'\\', next});
    }
    return 2;
}

ScriptPattern SpellForPcre(std::u16string_view pattern, bool multiline) {
    ScriptPattern script;
    const std::vector<Opening> openings = FindGroups(pattern);
    // Each repeated group that captures nothing of its own gets a hidden group around what it
    // repeats, so that the last pass can be told from earlier ones.
    std::vector<uint32_t> numberAt(openings.size(), 0);
    uint32_t pcreGroups = 0;
    for (std::size_t k = 0; k < openings.size(); ++k) {
        if (openings[k].capturing) {
            numberAt[k] = ++pcreGroups;
            script.numbers.push_back(pcreGroups);
            ++script.groups;
        } else if (openings[k].repeated && !openings[k].lookaround) {
            numberAt[k] = ++pcreGroups;
        }
    }
    script.iteration.assign(pcreGroups + 1, 0);

    std::vector<std::size_t> open;     // openings entered and not yet left
    std::vector<uint32_t> iterations;  // the spans of the repetitions we are inside
    std::size_t next = 0;              // the next opening
    std::u16string& out = script.pcre;
    for (std::size_t i = 0; i < pattern.size();) {
        const char16_t unit = pattern[i];
        if (unit == u'\\') {
            bool unused = false;
            i += SpellEscape(pattern, i, false, script, out, unused);
        } else if (unit == u'[') {
            const std::size_t end = ClassEnd(pattern, i);
            const bool finished = end < pattern.size();
            std::size_t k = i + 1;
            const bool negated = k < end && pattern[k] == u'^';
            if (negated) ++k;
            if (finished && k == end) {  // "[]" or "[^]"
                out.append(pattern.substr(i, end + 1 - i));
                i = end + 1;
                continue;
            }
            std::u16string members;
            bool nonSpace = false;
            while (k < end) {
                if (pattern[k] == u'\\') {
                    k += SpellEscape(pattern, k, true, script, members, nonSpace);
                } else {
                    // '[' alone: "[:" would start a POSIX class in PCRE2.
                    if (pattern[k] == u'[') members.push_back(u'\\');
                    members.push_back(pattern[k++]);
                }
            }
            if (!nonSpace || !finished) {
                out.append(negated ? u"[^" : u"[");
                out.append(members);
                if (finished) out.push_back(u']');
            } else if (members.empty()) {
                out.append(negated ? u"[" : u"[^");
                out.append(kScriptSpaces);
                out.append(u"]");
            } else if (negated) {
                out.append(u"(?:(?![" + members + u"])[" + kScriptSpaces + u"])");
            } else {
                out.append(u"(?:[" + members + u"]|[^" + kScriptSpaces + u"])");
            }
            i = finished ? end + 1 : end;
        } else if (unit == u'(' && next < openings.size() && openings[next].position == i) {
            const Opening& opening = openings[next];
            const uint32_t number = numberAt[next];
            open.push_back(next++);
            if (number != 0) script.iteration[number] = iterations.empty() ? 0 : iterations.back();
            if (opening.capturing) {
                out.push_back(u'(');
                ++i;
            } else {
                // "(?:", "(?=", "(?!" and what the dialect check refuses, as written.
                const std::size_t length = i + 2 < pattern.size() ? 3 : pattern.size() - i;
                out.append(pattern.substr(i, length));
                i += length;
                if (number != 0) out.push_back(u'(');
            }
            if (opening.repeated && number != 0) iterations.push_back(number);
        } else if (unit == u')' && !open.empty()) {
            const Opening& opening = openings[open.back()];
            const uint32_t number = numberAt[open.back()];
            open.pop_back();
            if (!opening.capturing && number != 0) out.push_back(u')');
            if (opening.repeated && number != 0) iterations.pop_back();
            out.push_back(u')');
            ++i;
        } else if (unit == u'.') {
            out.append(kScriptDot);
            ++i;
        } else if (multiline && (unit == u'^' || unit == u'$')) {
            out.append(unit == u'^' ? kScriptLineStart : kScriptLineEnd);
            ++i;
        } else {
            out.push_back(unit);
            ++i;
        }
    }
    return script;
}

// The pattern's own groups from PCRE2's offset vector: a group set in an earlier pass of a
// repetition than the last one is unset, as a script engine clears the groups inside a
// repetition at the start of each pass. Pairs of offsets for group 0 and each of the pattern's
// groups.
std::vector<PCRE2_SIZE> ScriptSpans(const ScriptPattern& script, const PCRE2_SIZE* ovector,
                                    uint32_t pairs) {
    std::vector<PCRE2_SIZE> all(2 * script.iteration.size(), PCRE2_UNSET);
    for (uint32_t group = 0; group < script.iteration.size() && group < pairs; ++group) {
        all[2 * group] = ovector[2 * group];
        all[2 * group + 1] = ovector[2 * group + 1];
    }
    for (uint32_t group = 1; group < script.iteration.size(); ++group) {
        const uint32_t pass = script.iteration[group];
        if (pass == 0 || all[2 * group] == PCRE2_UNSET) continue;
        if (all[2 * pass] == PCRE2_UNSET || all[2 * group] < all[2 * pass]) {
            all[2 * group] = PCRE2_UNSET;
            all[2 * group + 1] = PCRE2_UNSET;
        }
    }
    std::vector<PCRE2_SIZE> spans{all[0], all[1]};
    for (uint32_t group = 1; group <= script.groups; ++group) {
        spans.push_back(all[2 * script.numbers[group]]);
        spans.push_back(all[2 * script.numbers[group] + 1]);
    }
    return spans;
}

// The pattern as the script engine reads it: '$' at the very end only (unless Multiline), a
// reference to a group that has not been set matches empty, "\uXXXX", "[]" never matches and
// "[^]" matches anything. The subject is a string of UTF-16 units, surrogates among them.
CodePtr CompileScriptPattern(const ScriptPattern& script, bool ignoreCase, int& error,
                             PCRE2_SIZE& errorOffset) {
    uint32_t options = PCRE2_ALT_BSUX | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_UNSET_BACKREF |
                       PCRE2_ALLOW_EMPTY_CLASS | PCRE2_NEVER_BACKSLASH_C;
    if (ignoreCase) options |= PCRE2_CASELESS;
    // Multiline is spelt in the pattern itself (kScriptLineStart, kScriptLineEnd).
    return CodePtr(pcre2_compile(Units(script.pcre), script.pcre.size(), options, &error,
                                 &errorOffset, nullptr));
}

std::string Narrow(const PCRE2_UCHAR16* text) {
    std::string narrow;
    for (; *text != 0; ++text) narrow += *text < 0x80 ? static_cast<char>(*text) : '?';
    return narrow;
}

}  // namespace

PatternCheck CheckPattern(std::u16string_view pattern) {
    PatternCheck check;
    check.problem = PatternDialectProblem(pattern);
    if (!check.problem.empty()) return check;
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    const ScriptPattern script = SpellForPcre(pattern, true);
    const CodePtr code = CompileScriptPattern(script, true, error, errorOffset);
    if (!code) {
        PCRE2_UCHAR16 message[256] = {};
        pcre2_get_error_message(error, message, std::size(message));
        check.problem = "the engine rejects it at character " + std::to_string(errorOffset + 1) +
                        ": " + Narrow(message);
        return check;
    }
    check.groups = static_cast<long>(script.groups);
    return check;
}

struct RegExpEngine::Compiled {
    CodePtr code;  // null when the pattern was rejected
    ScriptPattern script;
};

std::shared_ptr<RegExpEngine> RegExpEngine::Create() { return std::make_shared<RegExpEngine>(); }

RegExpEngine::RegExpEngine() = default;
RegExpEngine::~RegExpEngine() = default;

bool RegExpEngine::PutBool(std::string_view member, bool value) {
    if (IsMember(member, "Global")) {
        global_ = value;  // matching only; the compiled code stays valid
        return true;
    }
    bool* field = IsMember(member, "IgnoreCase")  ? &ignoreCase_
                  : IsMember(member, "Multiline") ? &multiline_
                                                  : nullptr;
    if (field == nullptr) return false;
    if (*field != value) {
        *field = value;
        compiled_.reset();
    }
    return true;
}

std::optional<bool> RegExpEngine::GetBool(std::string_view member) const {
    if (IsMember(member, "IgnoreCase")) return ignoreCase_;
    if (IsMember(member, "Multiline")) return multiline_;
    if (IsMember(member, "Global")) return global_;
    return std::nullopt;
}

bool RegExpEngine::PutText(std::string_view member, std::u16string_view value) {
    if (!IsMember(member, "Pattern")) return false;
    if (pattern_ != value) {
        pattern_ = value;
        compiled_.reset();
    }
    return true;
}

std::optional<std::u16string> RegExpEngine::GetText(std::string_view member) const {
    if (IsMember(member, "Pattern")) return pattern_;
    return std::nullopt;
}

const RegExpEngine::Compiled* RegExpEngine::Compile() const {
    if (!compiled_) {
        compiled_ = std::make_unique<Compiled>();
        int error = 0;
        PCRE2_SIZE errorOffset = 0;
        compiled_->script = SpellForPcre(pattern_, multiline_);
        compiled_->code = CompileScriptPattern(compiled_->script, ignoreCase_, error, errorOffset);
        if (compiled_->code) {
            pcre2_jit_compile(compiled_->code.get(), PCRE2_JIT_COMPLETE);  // interpreted without
        }
    }
    return compiled_->code ? compiled_.get() : nullptr;
}

std::shared_ptr<const RegExpMatchCollection> RegExpEngine::Execute(
    std::u16string_view subject) const {
    const Compiled* compiled = Compile();
    if (compiled == nullptr) return nullptr;
    auto collection = std::make_shared<RegExpMatchCollection>();
    const bool ran = ForEachMatch(
        compiled->code.get(), subject, global_, [&](const PCRE2_SIZE* ovector, uint32_t pairs) {
            const std::vector<PCRE2_SIZE> spans = ScriptSpans(compiled->script, ovector, pairs);
            const auto groups = static_cast<uint32_t>(spans.size() / 2);
            auto match = std::make_shared<RegExpMatch>();
            match->value = Group(subject, spans.data(), groups, 0);
            match->firstIndex = static_cast<long>(spans[0]);
            match->subMatches.values.reserve(compiled->script.groups);
            for (uint32_t group = 1; group < groups; ++group) {
                match->subMatches.values.push_back(Group(subject, spans.data(), groups, group));
            }
            collection->matches.push_back(std::move(match));
        });
    if (!ran) return nullptr;
    return collection;
}

std::optional<std::u16string> RegExpEngine::Replace(std::u16string_view source,
                                                    std::u16string_view replacement) const {
    const Compiled* compiled = Compile();
    if (compiled == nullptr) return std::nullopt;
    std::u16string result;
    PCRE2_SIZE copied = 0;
    const bool ran = ForEachMatch(
        compiled->code.get(), source, global_, [&](const PCRE2_SIZE* ovector, uint32_t pairs) {
            const std::vector<PCRE2_SIZE> spans = ScriptSpans(compiled->script, ovector, pairs);
            result.append(source.substr(copied, spans[0] - copied));
            AppendReplacement(result, replacement, source, spans.data(),
                              static_cast<uint32_t>(spans.size() / 2), compiled->script.groups);
            copied = spans[1];
        });
    if (!ran) return std::nullopt;
    result.append(source.substr(copied));
    return result;
}

}  // namespace mojing::platform
