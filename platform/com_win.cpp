#include <objbase.h>

#include "platform/com.h"

namespace mojing::platform {

namespace {
// The calls of ours that took; a failed initialisation is not balanced by an uninitialisation.
thread_local int comDepth = 0;
}  // namespace

void CoInitialize() {
    if (SUCCEEDED(::CoInitialize(nullptr))) ++comDepth;
}

void CoUninitialize() {
    // An unbalanced call is passed over rather than tearing down someone else's apartment.
    if (comDepth == 0) return;
    --comDepth;
    ::CoUninitialize();
}

int ComInitializationDepth() { return comDepth; }

}  // namespace mojing::platform
