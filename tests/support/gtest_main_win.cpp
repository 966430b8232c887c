#include <gtest/gtest.h>
#include <objbase.h>

// The tests' main thread lives in a COM apartment, as the program's threads do before they reach
// a COM object. Made directly, so that the platform's own count of its calls starts at zero.
int main(int argc, char** argv) {
    const HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (SUCCEEDED(apartment)) CoUninitialize();
    return result;
}
