#include <string>

#include "platform/windows_headers.h"
// After the Windows headers.
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/code_page.h"
#include "platform/known_folders.h"

namespace mojing::platform {
namespace {

// The folder in GBK; empty when it is unknown or GBK lacks a character of its name.
std::string Known(REFKNOWNFOLDERID id) {
    PWSTR wide = nullptr;
    std::string gbk;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &wide))) {
        BOOL usedDefault = FALSE;
        const int bytes = ::WideCharToMultiByte(kGbkCodePage, WC_NO_BEST_FIT_CHARS, wide, -1,
                                                nullptr, 0, nullptr, &usedDefault);
        if (bytes > 1 && !usedDefault) {
            gbk.resize(static_cast<std::size_t>(bytes));
            ::WideCharToMultiByte(kGbkCodePage, WC_NO_BEST_FIT_CHARS, wide, -1, gbk.data(), bytes,
                                  nullptr, &usedDefault);
            gbk.pop_back();  // the terminating NUL
        }
    }
    ::CoTaskMemFree(wide);
    return gbk;
}

}  // namespace

KnownFolders SystemKnownFolders() {
    return {Known(FOLDERID_Downloads), Known(FOLDERID_LocalAppData),
            Known(FOLDERID_RoamingAppData)};
}

}  // namespace mojing::platform
