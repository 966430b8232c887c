// Prints what the program's window shows, for the window test under Wine (xdotool cannot read a
// control's text). One line a fact, UTF-8, "name value":
//   window VISIBLE ICONIC LEFT TOP WIDTH HEIGHT STYLE CAPTION   (absent when there is no window)
//   control ID CLASS ENABLED LEFT TOP WIDTH HEIGHT TEXT   (screen coordinates)
//   status PART TEXT
//   parts RIGHT0 RIGHT1   (the status bar's parts' right edges; -1 reaches the bar's end)
//   source INDEX SELECTED TEXT
//   focus ID   (the control with the keyboard focus, 0 for none or the window itself)
// With --box CAPTION, the shown message box of that caption instead:
//   item ID CLASS TEXT   (its buttons and its text)
// With --query-end-session, the session's query before a log-off, sent to the window:
//   answer RESULT   (0 asks the session to cancel; nothing when the window did not answer)
#include <windows.h>
// After windows.h.
#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kStatusBarId = 1009;
constexpr int kComboBoxId = 1008;

std::string Utf8(const std::wstring& wide) {
    const int size = static_cast<int>(wide.size());
    std::string utf8(static_cast<std::size_t>(size) * 4, '\0');
    utf8.resize(static_cast<std::size_t>(
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(),
                            static_cast<int>(utf8.size()), nullptr, nullptr)));
    return utf8;
}

std::wstring TextOf(HWND window) {
    wchar_t text[4096] = {};
    // WM_GETTEXT is carried across processes, unlike the common controls' own messages.
    SendMessageTimeoutW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text),
                        SMTO_ABORTIFHUNG, 2000, nullptr);
    return text;
}

// The status bar's parts' right edges, read into a buffer inside the program's own memory.
std::string StatusParts(HWND bar) {
    DWORD processId = 0;
    GetWindowThreadProcessId(bar, &processId);
    const HANDLE process =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId);
    if (process == nullptr) return "?";
    int edges[2] = {0, 0};
    void* remote =
        VirtualAllocEx(process, nullptr, sizeof(edges), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (remote != nullptr) {
        SendMessageTimeoutW(bar, SB_GETPARTS, std::size(edges), reinterpret_cast<LPARAM>(remote),
                            SMTO_ABORTIFHUNG, 2000, nullptr);
        ReadProcessMemory(process, remote, edges, sizeof(edges), nullptr);
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    CloseHandle(process);
    return std::to_string(edges[0]) + " " + std::to_string(edges[1]);
}

// A common control's text message with a buffer inside the program's own memory.
std::wstring RemoteText(HWND control, UINT message, WPARAM index) {
    DWORD processId = 0;
    GetWindowThreadProcessId(control, &processId);
    const HANDLE process =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId);
    if (process == nullptr) return L"?";
    constexpr std::size_t kUnits = 1024;
    void* remote = VirtualAllocEx(process, nullptr, kUnits * sizeof(wchar_t),
                                  MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    std::wstring text(kUnits, L'\0');
    if (remote != nullptr) {
        WriteProcessMemory(process, remote, text.data(), kUnits * sizeof(wchar_t), nullptr);
        SendMessageTimeoutW(control, message, index, reinterpret_cast<LPARAM>(remote),
                            SMTO_ABORTIFHUNG, 2000, nullptr);
        ReadProcessMemory(process, remote, text.data(), (kUnits - 1) * sizeof(wchar_t), nullptr);
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    CloseHandle(process);
    text.resize(text.find(L'\0'));
    return text;
}

BOOL CALLBACK PrintControl(HWND control, LPARAM) {
    wchar_t className[64] = {};
    GetClassNameW(control, className, static_cast<int>(std::size(className)));
    RECT place{};
    GetWindowRect(control, &place);
    const int id = GetDlgCtrlID(control);
    std::printf("control %d %s %d %ld %ld %ld %ld %s\n", id, Utf8(className).c_str(),
                IsWindowEnabled(control) ? 1 : 0, place.left, place.top, place.right - place.left,
                place.bottom - place.top, Utf8(TextOf(control)).c_str());
    if (id == kStatusBarId) {
        std::printf("parts %s\n", StatusParts(control).c_str());
        for (int part = 0; part < 2; ++part) {
            std::printf("status %d %s\n", part,
                        Utf8(RemoteText(control, SB_GETTEXTW, static_cast<WPARAM>(part))).c_str());
        }
    }
    if (id == kComboBoxId) {
        const LRESULT count = SendMessageW(control, CB_GETCOUNT, 0, 0);
        const LRESULT selected = SendMessageW(control, CB_GETCURSEL, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            // The combo box's text message is carried across processes like WM_GETTEXT.
            wchar_t item[1024] = {};
            SendMessageTimeoutW(control, CB_GETLBTEXT, static_cast<WPARAM>(i),
                                reinterpret_cast<LPARAM>(item), SMTO_ABORTIFHUNG, 2000, nullptr);
            std::printf("source %ld %d %s\n", static_cast<long>(i), i == selected ? 1 : 0,
                        Utf8(item).c_str());
        }
    }
    return TRUE;
}

BOOL CALLBACK PrintBoxItem(HWND item, LPARAM) {
    wchar_t className[64] = {};
    GetClassNameW(item, className, static_cast<int>(std::size(className)));
    if (IsWindowVisible(item)) {
        std::printf("item %d %s %s\n", GetDlgCtrlID(item), Utf8(className).c_str(),
                    Utf8(TextOf(item)).c_str());
    }
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--box") == 0) {
        // The caption as typed: argv holds it in the ANSI code page.
        int count = 0;
        wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
        const std::wstring caption = arguments != nullptr && count == 3 ? arguments[2] : L"";
        LocalFree(arguments);
        // Message boxes are of the dialog class.
        const HWND box = FindWindowW(L"#32770", caption.c_str());
        if (box == nullptr || !IsWindowVisible(box)) return 1;
        EnumChildWindows(box, &PrintBoxItem, 0);
        std::fflush(stdout);
        return 0;
    }
    const HWND window = FindWindowW(L"MojingShuxiaMainWindow", nullptr);
    if (window == nullptr) return 1;
    if (argc == 2 && std::strcmp(argv[1], "--query-end-session") == 0) {
        DWORD_PTR answer = 0;
        // As long as the user may take to answer the close question.
        if (SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, 60000, &answer) !=
            0) {
            std::printf("answer %lu\n", static_cast<unsigned long>(answer));
        }
        std::fflush(stdout);
        return 0;
    }
    RECT place{};
    GetWindowRect(window, &place);
    std::printf("window %d %d %ld %ld %ld %ld %08lx %s\n", IsWindowVisible(window) ? 1 : 0,
                IsIconic(window) ? 1 : 0, place.left, place.top, place.right - place.left,
                place.bottom - place.top,
                static_cast<unsigned long>(GetWindowLongW(window, GWL_STYLE)),
                Utf8(TextOf(window)).c_str());
    EnumChildWindows(window, &PrintControl, 0);
    GUITHREADINFO thread{};
    thread.cbSize = sizeof(thread);
    const bool known = GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &thread) &&
                       thread.hwndFocus != nullptr && thread.hwndFocus != window;
    std::printf("focus %d\n", known ? GetDlgCtrlID(thread.hwndFocus) : 0);
    std::fflush(stdout);
    return 0;
}
