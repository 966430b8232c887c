#include "platform/windows_headers.h"
// After the Windows headers, whose function of the same name this wraps.
#include "platform/message_queue.h"

namespace mojing::platform {

bool GetInputState() { return ::GetInputState() != FALSE; }

void ProcessPendingMessages() {
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
    }
}

}  // namespace mojing::platform
