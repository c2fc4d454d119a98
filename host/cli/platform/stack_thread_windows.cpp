#include <windows.h>

#include "platform/stack_thread.h"

namespace qnhost::platform {

namespace {

DWORD WINAPI start(void* argument) {
    (*static_cast<const std::function<void()>*>(argument))();
    return 0;
}

}  // namespace

bool runOnStack(size_t kib, const std::function<void()>& work) {
    // The system's own unhandled-exception path names an overflow (0xC00000FD) and ends the
    // process with it; it needs no stack of its own.
    HANDLE thread =
        CreateThread(nullptr, kib * 1024, start, const_cast<std::function<void()>*>(&work),
                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
        return false;
    }
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return true;
}

}  // namespace qnhost::platform
