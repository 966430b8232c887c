/*
 * Wine is recognised by its ntdll.dll exporting wine_get_version, which Windows's ntdll does not.
 */
#include "tests/support/wine.h"

#include <windows.h>

namespace mojing::test {

bool RunningUnderWine() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace mojing::test
