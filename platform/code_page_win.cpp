#include <climits>
#include <string>

#include "platform/windows_headers.h"
// After the Windows headers, whose functions of the same names these wrap.
#include "platform/code_page.h"

// The calls themselves. Names cross to the file system in the ANSI page, which the program is
// made for being 936; under another page a name is converted through UTF-16, and a name that
// page cannot hold is refused rather than written under a garbled one.
namespace mojing::platform {
namespace {

std::wstring Widen(std::string_view text, unsigned codePage) {
    if (text.empty() || text.size() > INT_MAX) return {};
    const int length = static_cast<int>(text.size());
    const int units = ::MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    if (units == 0 ||
        ::MultiByteToWideChar(codePage, 0, text.data(), length, wide.data(), units) != units) {
        return {};
    }
    return wide;
}

// Nothing when a character has no exact form in codePage.
std::string NarrowExactly(const std::wstring& wide, unsigned codePage) {
    if (wide.empty() || wide.size() > INT_MAX) return {};
    const int units = static_cast<int>(wide.size());
    const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultOut = codePage == CP_UTF8 ? nullptr : &usedDefault;
    const int bytes =
        ::WideCharToMultiByte(codePage, flags, wide.data(), units, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(bytes), '\0');
    if (bytes == 0 ||
        ::WideCharToMultiByte(codePage, flags, wide.data(), units, narrow.data(), bytes, nullptr,
                              usedDefaultOut) != bytes ||
        usedDefault) {
        return {};
    }
    return narrow;
}

std::string Recode(std::string_view text, unsigned fromPage, unsigned toPage) {
    if (text.empty()) return {};
    return NarrowExactly(Widen(text, fromPage), toPage);
}

}  // namespace

int MultiByteToWideChar(unsigned codePage, unsigned flags, const char* source, int sourceLength,
                        char16_t* destination, int destinationCapacity) {
    return ::MultiByteToWideChar(codePage, flags, source, sourceLength,
                                 reinterpret_cast<wchar_t*>(destination), destinationCapacity);
}

int WideCharToMultiByte(unsigned codePage, unsigned flags, const char16_t* source, int sourceLength,
                        char* destination, int destinationCapacity, const char* defaultChar,
                        bool* usedDefaultChar) {
    BOOL usedDefault = FALSE;
    const int result = ::WideCharToMultiByte(
        codePage, flags, reinterpret_cast<const wchar_t*>(source), sourceLength, destination,
        destinationCapacity, defaultChar, usedDefaultChar != nullptr ? &usedDefault : nullptr);
    if (usedDefaultChar != nullptr) *usedDefaultChar = usedDefault != FALSE;
    return result;
}

std::string AnsiToNative(std::string_view ansi) {
    if (::GetACP() == kGbkCodePage) return std::string(ansi);
    return Recode(ansi, kGbkCodePage, CP_ACP);
}

std::string NativeToAnsi(std::string_view native) {
    if (::GetACP() == kGbkCodePage) return std::string(native);
    return Recode(native, CP_ACP, kGbkCodePage);
}

}  // namespace mojing::platform
