/*
 * Wraps the system's VBScript.RegExp COM object behind RegExpEngine and drives every property and
 * method through IDispatch by name. Invoke is the single path to the object. The property helpers
 * and the engine's Put and Get methods build VARIANT arguments, call Invoke and convert the
 * result, with Variant and Bstr freeing what COM hands back or is handed. Execute copies the
 * returned match collection into RegExpMatch values by reading each match's Value, FirstIndex and
 * SubMatches. CheckPattern first runs a pattern through the dialect check, then through a fresh
 * engine on an empty subject, and counts its capturing groups only when both accept it.
 */
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows_headers.h"
// After windows.h, which they need.
#include <oleauto.h>

#include "platform/regexp_engine.h"

// The system's VBScript.RegExp, reached through IDispatch by member name as a late-bound caller
// reaches it. The calling thread must have initialised COM.
namespace mojing::platform {
namespace {

// Deleter for DispatchPtr: the owned IDispatch gives back its one reference when the pointer goes,
// and an empty pointer does nothing.
struct DispatchReleaser {
    void operator()(IDispatch* object) const {
        if (object != nullptr) object->Release();
    }
};
using DispatchPtr = std::unique_ptr<IDispatch, DispatchReleaser>;

// Owns one VARIANT, initialised to Empty and cleared on destruction, which frees a BSTR or
// releases an object it holds; copying is deleted so that no VARIANT is cleared twice.
class Variant {
  public:
    Variant() { ::VariantInit(&value_); }
    ~Variant() { ::VariantClear(&value_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;

    VARIANT* get() { return &value_; }
    const VARIANT& operator*() const { return value_; }

  private:
    VARIANT value_;
};

// Owns one BSTR built from UTF-16 text with the length taken from the view, so embedded zeros are
// kept; it is freed on destruction and is null when allocation fails.
class Bstr {
  public:
    explicit Bstr(std::u16string_view text)
        : value_(::SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                                     static_cast<UINT>(text.size()))) {}
    ~Bstr() { ::SysFreeString(value_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;

    BSTR get() const { return value_; }

  private:
    BSTR value_;
};

// Copies by the BSTR's stored length rather than up to a zero unit; null reads as empty text.
std::u16string Text(BSTR value) {
    if (value == nullptr) return {};
    return std::u16string(reinterpret_cast<const char16_t*>(value), ::SysStringLen(value));
}

// Calls member by name with the arguments in order; false when the object lacks the member or
// the call fails (a rejected pattern raises an error).
bool Invoke(IDispatch* object, std::string_view member, WORD kind, std::vector<VARIANT> arguments,
            VARIANT* result) {
    if (object == nullptr) return false;
    // Each char is widened on its own into the OLE name.
    std::wstring name(member.begin(), member.end());
    LPOLESTR names[] = {name.data()};
    DISPID id = 0;
    if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return false;
    // IDispatch takes its arguments last first.
    std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());
    // A property put must name its one value DISPID_PROPERTYPUT; other calls pass only positional
    // arguments. Example: Replace's {source, replacement} reach the object as rgvarg {replacement,
    // source}.
    DISPID namedPut = DISPID_PROPERTYPUT;
    DISPPARAMS parameters{};
    parameters.rgvarg = reversed.empty() ? nullptr : reversed.data();
    parameters.cArgs = static_cast<UINT>(reversed.size());
    if (kind == DISPATCH_PROPERTYPUT) {
        parameters.rgdispidNamedArgs = &namedPut;
        parameters.cNamedArgs = 1;
    }
    // Filled by the object on an error; its strings are freed whatever the outcome, since only hr
    // is reported.
    EXCEPINFO exception{};
    const HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &parameters, result,
                                      &exception, nullptr);
    ::SysFreeString(exception.bstrSource);
    ::SysFreeString(exception.bstrDescription);
    ::SysFreeString(exception.bstrHelpFile);
    return SUCCEEDED(hr);
}

// Reads a property and coerces it in place to a 32-bit integer; nothing when either step fails.
std::optional<long> PropertyLong(IDispatch* object, std::string_view member) {
    Variant result;
    if (!Invoke(object, member, DISPATCH_PROPERTYGET, {}, result.get()) ||
        FAILED(::VariantChangeType(result.get(), result.get(), 0, VT_I4))) {
        return std::nullopt;
    }
    return (*result).lVal;
}

// The index of an indexed item as the one argument of its call; none for a property.
std::vector<VARIANT> IndexArgument(std::optional<long> index) {
    // The VARIANTs hold a plain integer and own nothing, so they need no clearing.
    std::vector<VARIANT> arguments;
    if (index) {
        VARIANT argument;
        ::VariantInit(&argument);
        argument.vt = VT_I4;
        argument.lVal = *index;
        arguments.push_back(argument);
    }
    return arguments;
}

// A property or an indexed item that is an object.
DispatchPtr PropertyObject(IDispatch* object, std::string_view member,
                           std::optional<long> index = {}) {
    std::vector<VARIANT> arguments = IndexArgument(index);
    Variant result;
    // The result Variant releases its reference when it goes, so a successful object result is
    // AddRef'd once more for the returned pointer.
    if (!Invoke(object, member, DISPATCH_PROPERTYGET | DISPATCH_METHOD, std::move(arguments),
                result.get()) ||
        (*result).vt != VT_DISPATCH || (*result).pdispVal == nullptr) {
        return nullptr;
    }
    (*result).pdispVal->AddRef();
    return DispatchPtr((*result).pdispVal);
}

// A text property or an indexed item that is text; a submatch that took no part is Empty and
// reads as empty text.
std::optional<std::u16string> PropertyText(IDispatch* object, std::string_view member,
                                           std::optional<long> index = {}) {
    std::vector<VARIANT> arguments = IndexArgument(index);
    Variant result;
    if (!Invoke(object, member, DISPATCH_PROPERTYGET | DISPATCH_METHOD, std::move(arguments),
                result.get())) {
        return std::nullopt;
    }
    // Empty and Null both read as empty text; any other type is coerced to BSTR in place and fails
    // only when it cannot be.
    if ((*result).vt == VT_EMPTY || (*result).vt == VT_NULL) return std::u16string();
    if (FAILED(::VariantChangeType(result.get(), result.get(), 0, VT_BSTR))) return std::nullopt;
    return Text((*result).bstrVal);
}

// Borrows text's BSTR without copying, so text must outlive the call; the VARIANT is never
// cleared, and the BSTR is freed once, by text.
VARIANT TextArgument(const Bstr& text) {
    VARIANT argument;
    ::VariantInit(&argument);
    argument.vt = VT_BSTR;
    argument.bstrVal = text.get();  // owned by text
    return argument;
}

// Any failed read, whether Value, FirstIndex, SubMatches, its Count or one Item, yields nullptr
// rather than a partial match; submatches keep their index order.
std::shared_ptr<const RegExpMatch> ReadMatch(IDispatch* match) {
    auto read = std::make_shared<RegExpMatch>();
    const auto value = PropertyText(match, "Value");
    const auto firstIndex = PropertyLong(match, "FirstIndex");
    const DispatchPtr subMatches = PropertyObject(match, "SubMatches");
    if (!value || !firstIndex || subMatches == nullptr) return nullptr;
    read->value = *value;
    read->firstIndex = *firstIndex;
    const auto count = PropertyLong(subMatches.get(), "Count");
    if (!count) return nullptr;
    for (long i = 0; i < *count; ++i) {
        auto item = PropertyText(subMatches.get(), "Item", i);
        if (!item) return nullptr;
        read->subMatches.values.push_back(std::move(*item));
    }
    return read;
}

}  // namespace

// The component object itself; the engine's own fields are not used here, the object keeps
// its properties.
struct RegExpEngine::Compiled {
    // Holds the engine's one reference to the RegExp object.
    DispatchPtr object;
};

// Returns nullptr when the class cannot be found or created; compiled_ is set only after creation
// succeeds.
std::shared_ptr<RegExpEngine> RegExpEngine::Create() {
    auto engine = std::make_shared<RegExpEngine>();
    CLSID classId{};
    IDispatch* object = nullptr;
    if (FAILED(::CLSIDFromProgID(L"VBScript.RegExp", &classId)) ||
        FAILED(::CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                  reinterpret_cast<void**>(&object)))) {
        return nullptr;
    }
    engine->compiled_ = std::make_unique<Compiled>();
    engine->compiled_->object.reset(object);
    return engine;
}

RegExpEngine::RegExpEngine() = default;
RegExpEngine::~RegExpEngine() = default;

// Null until Create has made the object; each method below returns failure when it is null.
const RegExpEngine::Compiled* RegExpEngine::Compile() const { return compiled_.get(); }

bool RegExpEngine::PutBool(std::string_view member, bool value) {
    if (Compile() == nullptr) return false;
    VARIANT argument;
    ::VariantInit(&argument);
    argument.vt = VT_BOOL;
    argument.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return Invoke(compiled_->object.get(), member, DISPATCH_PROPERTYPUT, {argument}, nullptr);
}

// Accepts only a result that is already VT_BOOL, with no coercion; any value other than
// VARIANT_FALSE reads as true.
std::optional<bool> RegExpEngine::GetBool(std::string_view member) const {
    if (Compile() == nullptr) return std::nullopt;
    Variant result;
    if (!Invoke(compiled_->object.get(), member, DISPATCH_PROPERTYGET, {}, result.get()) ||
        (*result).vt != VT_BOOL) {
        return std::nullopt;
    }
    return (*result).boolVal != VARIANT_FALSE;
}

bool RegExpEngine::PutText(std::string_view member, std::u16string_view value) {
    if (Compile() == nullptr) return false;
    const Bstr text(value);
    // A null BSTR for non-empty text means allocation failed; empty text goes on regardless.
    if (text.get() == nullptr && !value.empty()) return false;
    return Invoke(compiled_->object.get(), member, DISPATCH_PROPERTYPUT, {TextArgument(text)},
                  nullptr);
}

// Requires a VT_BSTR result; any other type yields nothing rather than being coerced.
std::optional<std::u16string> RegExpEngine::GetText(std::string_view member) const {
    if (Compile() == nullptr) return std::nullopt;
    Variant result;
    if (!Invoke(compiled_->object.get(), member, DISPATCH_PROPERTYGET, {}, result.get()) ||
        (*result).vt != VT_BSTR) {
        return std::nullopt;
    }
    return Text((*result).bstrVal);
}

// The match collection stays owned by result through the loop; a failed Count, Item or match read
// discards everything read so far and returns nullptr.
std::shared_ptr<const RegExpMatchCollection> RegExpEngine::Execute(
    std::u16string_view subject) const {
    if (Compile() == nullptr) return nullptr;
    const Bstr text(subject);
    Variant result;
    if (!Invoke(compiled_->object.get(), "Execute", DISPATCH_METHOD, {TextArgument(text)},
                result.get()) ||
        (*result).vt != VT_DISPATCH || (*result).pdispVal == nullptr) {
        return nullptr;
    }
    IDispatch* matches = (*result).pdispVal;
    const auto count = PropertyLong(matches, "Count");
    if (!count) return nullptr;
    auto collection = std::make_shared<RegExpMatchCollection>();
    for (long i = 0; i < *count; ++i) {
        const DispatchPtr match = PropertyObject(matches, "Item", i);
        auto read = match == nullptr ? nullptr : ReadMatch(match.get());
        if (read == nullptr) return nullptr;
        collection->matches.push_back(std::move(read));
    }
    return collection;
}

// Both Bstrs outlive the call that borrows them; the replaced text comes back as a BSTR.
std::optional<std::u16string> RegExpEngine::Replace(std::u16string_view source,
                                                    std::u16string_view replacement) const {
    if (Compile() == nullptr) return std::nullopt;
    const Bstr sourceText(source);
    const Bstr replacementText(replacement);
    Variant result;
    if (!Invoke(compiled_->object.get(), "Replace", DISPATCH_METHOD,
                {TextArgument(sourceText), TextArgument(replacementText)}, result.get()) ||
        (*result).vt != VT_BSTR) {
        return std::nullopt;
    }
    return Text((*result).bstrVal);
}

}  // namespace mojing::platform

namespace mojing::platform {
namespace {

// Capturing groups: '(' not escaped, not inside a class, not "(?". The dialect check has
// refused named groups and the like before this counts.
long CountGroups(std::u16string_view pattern) {
    long groups = 0;
    bool inClass = false;
    // Example: for (a)[(]\( the first '(' counts, while the '(' inside the class and the escaped
    // one do not, so the result is 1.
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char16_t unit = pattern[i];
        // Skips the escaped unit together with its backslash, inside or outside a class.
        if (unit == u'\\') {
            ++i;
        } else if (inClass) {
            // Any unit other than ']' keeps the class open, including '(' and '['.
            inClass = unit != u']';
        } else if (unit == u'[') {
            inClass = true;
            // A ']' first in a class (after a '^') is a member, not its end.
            if (i + 1 < pattern.size() && pattern[i + 1] == u'^') ++i;
            // Example: in []a] this skips the ']' after '[', 'a' stays in the class, and the
            // second ']' closes it.
            if (i + 1 < pattern.size() && pattern[i + 1] == u']') ++i;
        } else if (unit == u'(' && (i + 1 == pattern.size() || pattern[i + 1] != u'?')) {
            ++groups;
        }
    }
    return groups;
}

}  // namespace

// A dialect problem is returned unchanged; only a pattern that passes the dialect check is tried
// on the engine.
PatternCheck CheckPattern(std::u16string_view pattern) {
    PatternCheck check;
    check.problem = PatternDialectProblem(pattern);
    if (!check.problem.empty()) return check;
    // The component lives in an apartment; the check may run on a thread that has none yet.
    const HRESULT apartment = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        // The block ends the engine and releases the COM object before CoUninitialize may close
        // the apartment.
        const auto engine = RegExpEngine::Create();
        // Not Global: one match at most, whatever the pattern matches on an empty subject.
        if (engine == nullptr || !engine->PutBool("Global", false) ||
            !engine->PutText("Pattern", pattern)) {
            check.problem = "the engine cannot be made";
        } else if (engine->Execute(u"") == nullptr) {
            check.problem = "the engine rejects it";
        } else {
            // Groups are counted only for a pattern the engine accepts.
            check.groups = CountGroups(pattern);
        }
    }
    // Only a successful CoInitializeEx is balanced, including one that found COM already set up
    // here; a failure such as a different apartment mode leaves COM as it was.
    if (SUCCEEDED(apartment)) ::CoUninitialize();
    return check;
}

}  // namespace mojing::platform
