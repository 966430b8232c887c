// What both engines share: the results they hand back.
#include "platform/regexp_engine.h"

namespace mojing::platform {

long RegExpSubMatches::Count() const { return static_cast<long>(values.size()); }

std::optional<std::u16string> RegExpSubMatches::Item(long index) const {
    // Negative indexes and any index at or past Count() give nullopt rather than reading outside
    // values; an unset group is an empty string, not nullopt.
    if (index < 0 || static_cast<size_t>(index) >= values.size()) return std::nullopt;
    return values[static_cast<size_t>(index)];
}

long RegExpMatchCollection::Count() const { return static_cast<long>(matches.size()); }

std::shared_ptr<const RegExpMatch> RegExpMatchCollection::Item(long index) const {
    // Out-of-range indexes give nullptr under the same bounds rule, so callers must test the
    // result before dereferencing it.
    if (index < 0 || static_cast<size_t>(index) >= matches.size()) return nullptr;
    return matches[static_cast<size_t>(index)];
}

}  // namespace mojing::platform
