#include <string>
#include <string_view>

#include "platform/regexp_engine.h"

// Shared by every engine: what a pattern given as data may use is the script dialect itself.
namespace mojing::platform {
namespace {

bool IsDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

bool IsLetter(char16_t unit) {
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
}

// What "(?" followed by next introduces, when the script dialect lacks it; empty when it has it.
std::string GroupSyntaxProblem(std::u16string_view rest) {
    if (rest.empty()) return "an unfinished \"(?\"";
    const char16_t next = rest[0];
    if (next == u':' || next == u'=' || next == u'!') return {};
    if (next == u'<' && rest.size() > 1 && (rest[1] == u'=' || rest[1] == u'!')) {
        return "lookbehind \"(?<\" is not in the engine's dialect";
    }
    if (next == u'<' || next == u'P' || next == u'\'')
        return "named groups are not in the engine's dialect";
    if (next == u'>') return "atomic groups \"(?>\" are not in the engine's dialect";
    if (next == u'#') return "comments \"(?#\" are not in the engine's dialect";
    if (IsLetter(next) || next == u'-' || next == u'^') {
        return "inline flags \"(?" + std::string(1, static_cast<char>(next)) +
               "\" are not in the engine's dialect";
    }
    return "\"(?" + (next < 0x80 ? std::string(1, static_cast<char>(next)) : std::string("...")) +
           "\" is not in the engine's dialect";
}

// Syntax the script dialect lacks, read outside character classes; empty when there is none.
}  // namespace

std::string PatternDialectProblem(std::u16string_view pattern) {
    bool inClass = false;
    bool afterQuantifier = false;  // the previous item was a quantifier, lazy mark included
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char16_t unit = pattern[i];
        if (unit == u'\\') {
            ++i;
            afterQuantifier = false;
            continue;
        }
        if (inClass) {
            if (unit == u']') inClass = false;
            continue;
        }
        if (unit == u'[') {
            inClass = true;
            // "[]" and "[^]": the ']' right after ends the class.
            if (i + 1 < pattern.size() && pattern[i + 1] == u'^') ++i;
            if (i + 1 < pattern.size() && pattern[i + 1] == u']') {
                ++i;
                inClass = false;
            }
            afterQuantifier = false;
            continue;
        }
        if (unit == u'(' && i + 1 < pattern.size() && pattern[i + 1] == u'?') {
            std::string problem = GroupSyntaxProblem(pattern.substr(i + 2));
            if (!problem.empty()) return problem;
            ++i;
            afterQuantifier = false;
            continue;
        }
        if (unit == u'(' && i + 1 < pattern.size() && pattern[i + 1] == u'*') {
            return "verbs \"(*\" are not in the engine's dialect";
        }
        if (unit == u'+' && afterQuantifier) {
            return "possessive quantifiers are not in the engine's dialect";
        }
        if (unit == u'*' || unit == u'+' || unit == u'?') {
            afterQuantifier = true;  // "x+?" is lazy; any '+' after a quantifier is refused
            continue;
        }
        if (unit == u'}') {
            // The end of a counted repetition "{n}", "{n,}" or "{n,m}".
            size_t open = pattern.rfind(u'{', i);
            bool counted = open != std::u16string_view::npos && open + 1 < i;
            for (size_t k = open + 1; counted && k < i; ++k) {
                counted = IsDigit(pattern[k]) || pattern[k] == u',';
            }
            afterQuantifier = counted;
            continue;
        }
        afterQuantifier = false;
    }
    return {};
}

}  // namespace mojing::platform
