/*
 * Runs the same window in plain Win32: Win32Window registers a class, creates the window and its
 * child controls, serves as the WindowToolkit for its WindowFlow, and routes button, tray, close
 * and session messages to the flow or to StartBatch. Win32Bridge gives a batch worker the window:
 * on the window's thread the call runs at once; from another thread SendMessage carries it to that
 * thread as kCallMessage while the worker waits. Text crosses as GBK and is converted to UTF-16
 * only at Win32 calls. RunMainWindow checks the folder, creates the single static window, fills
 * it, queues any notice, shows it and runs the message loop.
 */
#include "app/main_window_win.h"

#include "platform/windows_headers.h"
// After windows.h, which they need.
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/exit_program.h"
#include "app/headless_run.h"
#include "batch/batch_run.h"
#include "batch/window_interface.h"
#include "text/code_page_conversion.h"

namespace mojing {
namespace {

// Code page number passed to the conversion functions for GBK text.
constexpr unsigned kGbk = 936;
// CreateWindowExW takes these as the outer size, frame and caption included, so the client area is
// smaller.
constexpr int kOuterWidth = 436;
constexpr int kOuterHeight = 423;
// Added to the combo box's height: a drop-down list's window height includes its dropped list.
constexpr int kSourceListHeight = 160;
constexpr int kStatusPart0Width = 70;
// The icon group's resource ID (app/resources/program.rc).
constexpr int kIconId = 1;

// Control IDs, which tests read the controls by.
enum ControlId : int {
    // The IDs count up from 1001; EditControl relies on 编辑框1 to 编辑框4 being consecutive and in
    // EditBox order.
    k编辑框1 = 1001,
    k编辑框2,
    k编辑框3,
    k编辑框4,
    k按钮1,
    k按钮2,
    k按钮3,
    k组合框1,
    k状态条1,
    k分组框1,
    k分组框2,
    k分组框3,
    k分组框4,
    k分组框5,
};
// TrackPopupMenu with TPM_RETURNCMD gives 0 when nothing is chosen, so both IDs are non-zero.
enum MenuItem : UINT { k说明 = 1, k退出 = 2 };

// A worker's call, carried out on the window's thread (the pointer is a std::function<void()>).
constexpr UINT kCallMessage = WM_APP + 1;
// The tray icon's callback message; lParam carries the mouse message.
constexpr UINT kTrayMessage = WM_APP + 2;
// What is wrong with the sources file, said once the window is up.
constexpr UINT kNoticeMessage = WM_APP + 3;
// Together with the window handle, names the one tray icon for NIM_ADD, NIM_MODIFY and NIM_DELETE.
constexpr UINT kTrayIconId = 1;

// wchar_t is 16 bits on Windows, so the UTF-16 units are copied one for one.
std::wstring Wide(std::string_view gbk) {
    const std::u16string units = MultiByteToUtf16(gbk, kGbk);
    return {units.begin(), units.end()};
}

std::wstring WideFromUtf8(std::string_view utf8) {
    const std::u16string units = MultiByteToUtf16(utf8, CP_UTF8);
    return {units.begin(), units.end()};
}

std::string Gbk(std::wstring_view wide) {
    return Utf16ToMultiByte(std::u16string(wide.begin(), wide.end()), kGbk);
}

// The folder of the running executable, in UTF-8.
std::string ProgramFolder() {
    // 32768 wide characters hold the longest extended-length path; the returned length trims the
    // buffer.
    std::wstring path(32768, L'\0');
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    // With no separator, find_last_of gives npos and std::min keeps the whole path. Example:
    // C:\a\b.exe becomes C:\a.
    path.resize(std::min(path.size(), path.find_last_of(L"\\/")));
    return Utf16ToMultiByte(std::u16string(path.begin(), path.end()), CP_UTF8);
}

// One more character for the terminator; a failed copy leaves an empty string.
std::wstring WindowText(HWND window) {
    const int length = ::GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = ::GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    return text;
}

// The deleters let unique_ptr release GDI fonts, menus and icons when their owners go.
struct FontDeleter {
    void operator()(HFONT font) const { ::DeleteObject(font); }
};
using FontHandle = std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter>;

struct MenuDeleter {
    void operator()(HMENU menu) const { ::DestroyMenu(menu); }
};
using MenuHandle = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDeleter>;

struct IconDeleter {
    void operator()(HICON icon) const { ::DestroyIcon(icon); }
};
using IconHandle = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

// An icon of the given pixel size from the executable's resources; a failed load gives a null
// handle.
IconHandle LoadProgramIcon(int size) {
    return IconHandle(
        static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconId),
                                        IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
}

class Win32Window;

// What the batch asks of the window. From a worker, SendMessage carries the call out on the
// window's thread while the worker waits; the window's thread takes it in its own loop.
class Win32Bridge final : public WindowInterface {
  public:
    explicit Win32Bridge(Win32Window& window) : window_(window) {}

    std::string GetText(EditBox box) override;
    void SetText(EditBox box, std::string_view text) override;
    void SetButtonEnabled(BatchButton button, bool enabled) override;
    void SetStatusText(int part, std::string_view text) override;
    void ShowMessage(std::string_view text, std::string_view caption) override;

  private:
    // Runs work on the window's thread and returns only after it has run.
    void CarryOut(const std::function<void()>& work);

    Win32Window& window_;
};

class Win32Window final : public WindowToolkit {
  public:
    // Both get *this only as a reference to keep; neither uses it during construction.
    Win32Window() : flow_(*this), bridge_(*this) {}
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    bool Create();
    HWND Handle() const { return window_; }
    WindowFlow& Flow() { return flow_; }
    void ShowAtStart() {
        ::ShowWindow(window_, SW_SHOWNORMAL);
        ::UpdateWindow(window_);
    }
    // Posting lets the box appear once the message loop runs, after the window is shown; an empty
    // notice posts nothing.
    void SayLater(std::string notice) {
        notice_ = std::move(notice);
        if (!notice_.empty()) ::PostMessageW(window_, kNoticeMessage, 0, 0);
    }

    // The window's thread, for the bridge.
    bool OnWindowThread() const {
        // True on the thread that created the window, which runs its message loop.
        return ::GetWindowThreadProcessId(window_, nullptr) == ::GetCurrentThreadId();
    }
    void SetButton(BatchButton button, bool enabled) {
        const HWND control = Control(button == BatchButton::按钮1 ? k按钮1 : k按钮2);
        // The focus moves on to the next control rather than go with the disabled one: a
        // window without a focus gets Esc as a system key, which would no longer ask to close.
        if (!enabled && ::GetFocus() == control) {
            ::SetFocus(::GetNextDlgTabItem(window_, control, FALSE));
        }
        ::EnableWindow(control, enabled);
    }
    // The wide temporary lives to the end of the full expression, so the status bar reads it
    // before it is destroyed.
    void SetStatus(int part, std::string_view text) {
        if (part != 0 && part != 1) return;
        ::SendMessageW(Control(k状态条1), SB_SETTEXTW, static_cast<WPARAM>(part),
                       reinterpret_cast<LPARAM>(Wide(text).c_str()));
    }

    // WindowToolkit
    std::string Text(EditBox box) const override { return Gbk(WindowText(EditControl(box))); }
    void SetText(EditBox box, std::string_view text) override { SetWideText(box, Wide(text)); }
    void SetSourceNames(const std::vector<std::string>& afterBuiltIn) override;
    int SourceCount() const override {
        return static_cast<int>(::SendMessageW(Control(k组合框1), CB_GETCOUNT, 0, 0));
    }
    int SelectedSourceIndex() const override {
        // CB_ERR, which is -1, when nothing is selected.
        return static_cast<int>(::SendMessageW(Control(k组合框1), CB_GETCURSEL, 0, 0));
    }
    void SetSelectedSourceIndex(int index) override {
        ::SendMessageW(Control(k组合框1), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
    void ChooseListFile() override;
    // With no owner, MB_TASKMODAL disables the thread's top-level windows while the box is up.
    bool AskYesNo(std::string_view text, std::string_view caption) override {
        // Without a Cancel button the box's close button and Esc answer nothing.
        return ::MessageBoxW(nullptr, Wide(text).c_str(), Wide(caption).c_str(),
                             MB_YESNO | MB_DEFBUTTON1 | MB_TASKMODAL | MB_SETFOREGROUND) == IDYES;
    }
    void ShowInformation(std::string_view text, std::string_view caption) override {
        ::MessageBoxW(nullptr, Wide(text).c_str(), Wide(caption).c_str(),
                      MB_OK | MB_TASKMODAL | MB_SETFOREGROUND);
    }
    void ShowTrayIcon(std::string_view tip) override;
    void RemoveTrayIcon() override;
    // The desktop has a tray when the taskbar's window class has a window.
    bool DesktopHasTray() const override {
        return ::FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr;
    }
    void HideWindow() override { ::ShowWindow(window_, SW_HIDE); }
    void MinimiseWindow() override { ::ShowWindow(window_, SW_MINIMIZE); }
    // A minimised window is restored; a hidden one is only shown.
    void ShowWindowAgain() override {
        ::ShowWindow(window_, ::IsIconic(window_) ? SW_RESTORE : SW_SHOW);
        ::SetForegroundWindow(window_);
    }
    void PopUpMenu() override;
    void Exit(int code) override { ExitProgram(code); }

  private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void BuildControls();
    HWND Add(const wchar_t* className, const wchar_t* text, DWORD style, int id, RECT place);
    HWND Control(int id) const { return ::GetDlgItem(window_, id); }
    // Box N maps to 1001 + N - 1: 编辑框3 gives 1003, k编辑框3.
    HWND EditControl(EditBox box) const { return Control(k编辑框1 + static_cast<int>(box) - 1); }
    void SetWideText(EditBox box, const std::wstring& text) {
        const HWND edit = EditControl(box);
        ::SetWindowTextW(edit, text.c_str());
        // A box shows the start of a long text, as after typing Home.
        ::SendMessageW(edit, EM_SETSEL, 0, 0);
        ::SendMessageW(edit, EM_SCROLLCARET, 0, 0);
    }

    // Set in WM_NCCREATE, before CreateWindowExW returns.
    HWND window_ = nullptr;
    WindowFlow flow_;
    Win32Bridge bridge_;
    FontHandle font_;
    MenuHandle menu_;
    IconHandle bigIcon_;
    IconHandle smallIcon_;
    // Decides whether ShowTrayIcon modifies the icon or adds it.
    bool trayIconShown_ = false;
    // Put into the open dialog's buffer so it starts at the last confirmed file.
    std::wstring lastConfirmedPath_;
    // Kept here until kNoticeMessage shows it.
    std::string notice_;
};

// The common control classes must be registered before the status bar is made. The icons are
// loaded first because the window class keeps their handles, and the object keeps them alive.
bool Win32Window::Create() {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    bigIcon_ = LoadProgramIcon(::GetSystemMetrics(SM_CXICON));
    smallIcon_ = LoadProgramIcon(::GetSystemMetrics(SM_CXSMICON));

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    // The tray icon's double clicks come to the window as its own.
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = &Win32Window::Procedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = bigIcon_.get();
    windowClass.hIconSm = smallIcon_.get();
    windowClass.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    // A system colour index plus one is the form a class background brush takes.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = L"MojingShuxiaMainWindow";
    if (::RegisterClassExW(&windowClass) == 0) return false;

    // The work area leaves out the taskbar, so the window is centred in what is free.
    RECT area{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    const int x = area.left + (area.right - area.left - kOuterWidth) / 2;
    const int y = area.top + (area.bottom - area.top - kOuterHeight) / 2;
    // Not resizable: no sizing frame and no maximise button.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    // WS_EX_CONTROLPARENT lets IsDialogMessageW tab into the children; this is the creation
    // parameter Procedure reads in WM_NCCREATE.
    window_ = ::CreateWindowExW(WS_EX_CONTROLPARENT, windowClass.lpszClassName, L"墨鲸书匣", style,
                                x, y, kOuterWidth, kOuterHeight, nullptr, nullptr, instance, this);
    if (window_ == nullptr) return false;
    // The controls are children of window_, so they can only be made once it exists.
    BuildControls();
    flow_.OnMainWindowCreated();
    return true;
}

// The ID goes in as the child's menu handle, which is how GetDlgItem finds it again; every control
// gets font_.
HWND Win32Window::Add(const wchar_t* className, const wchar_t* text, DWORD style, int id,
                      RECT place) {
    const HWND control = ::CreateWindowExW(
        0, className, text, WS_CHILD | WS_VISIBLE | style, place.left, place.top,
        place.right - place.left, place.bottom - place.top, window_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
    return control;
}

void Win32Window::BuildControls() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
    // font_ must exist before the first Add, which sends it to each control.
    font_.reset(::CreateFontIndirectW(&metrics.lfMessageFont));

    // The places are the Qt window's: group boxes 416 wide at x 8, their children 16 below the
    // box's top. Every control is a child of the window itself, so that their notifications
    // reach it, and the creation order is the tab order.
    const auto inGroup = [](int groupY, int x, int width) {
        // Example: inGroup(72, 13, 390) gives left 21, top 88, right 411, bottom 112.
        return RECT{8 + x, groupY + 16, 8 + x + width, groupY + 16 + 24};
    };
    const DWORD group = BS_GROUPBOX;
    const DWORD edit = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
    const DWORD button = WS_TABSTOP | BS_PUSHBUTTON;
    Add(L"BUTTON", L"请选择小说名字文本", group, k分组框5, {8, 8, 424, 58});
    Add(L"EDIT", L"", edit, k编辑框4, inGroup(8, 10, 318));
    Add(L"BUTTON", L"选择", button, k按钮3, inGroup(8, 336, 72));
    Add(L"BUTTON", L"输入小说名字", group, k分组框1, {8, 72, 424, 122});
    Add(L"EDIT", L"吞噬星空", edit, k编辑框1, inGroup(72, 13, 390));
    Add(L"BUTTON", L"搜索得到的地址", group, k分组框2, {8, 136, 424, 186});
    Add(L"EDIT", L"", edit, k编辑框2, inGroup(136, 13, 390));
    Add(L"BUTTON", L"使用代理IP下载", group, k分组框3, {8, 200, 424, 250});
    Add(L"EDIT", L"127.0.0.1:8080", edit, k编辑框3, inGroup(200, 13, 390));
    Add(L"BUTTON", L"选择小说来源", group, k分组框4, {8, 264, 424, 314});
    RECT comboPlace = inGroup(264, 13, 390);
    comboPlace.bottom += kSourceListHeight;  // the list dropped down
    Add(L"COMBOBOX", L"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, k组合框1, comboPlace);
    ::SendMessageW(Control(k组合框1), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"笔下文学"));
    Add(L"BUTTON", L"普通批量下载", button, k按钮1, {52, 328, 156, 363});
    Add(L"BUTTON", L"代理批量下载", button, k按钮2, {259, 328, 363, 363});
    for (const int id : {k编辑框1, k编辑框2, k编辑框3, k编辑框4}) {
        // A title or an address is never cut short.
        ::SendMessageW(Control(id), EM_SETLIMITTEXT, 0, 0);
    }

    // The status bar places and sizes itself along the bottom, so its rectangle is ignored.
    const HWND status = Add(STATUSCLASSNAMEW, L"", 0, k状态条1, {0, 0, 0, 0});
    // Part 0 ends at x 70; -1 runs part 1 to the right edge.
    std::array<int, 2> rightEdges = {kStatusPart0Width, -1};
    ::SendMessageW(status, SB_SETPARTS, rightEdges.size(), reinterpret_cast<LPARAM>(&rightEdges));
    ::SendMessageW(status, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(L"当前版本："));
    ::SendMessageW(status, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(L"批量下载版"));

    menu_.reset(::CreatePopupMenu());
    ::AppendMenuW(menu_.get(), MF_STRING, k说明, L"说明");
    ::AppendMenuW(menu_.get(), MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu_.get(), MF_STRING, k退出, L"退出");
    ::SetFocus(Control(k编辑框4));
}

// Deletes the last item until only the built-in source at index 0 remains, then appends the names
// in order.
void Win32Window::SetSourceNames(const std::vector<std::string>& afterBuiltIn) {
    const HWND box = Control(k组合框1);
    while (::SendMessageW(box, CB_GETCOUNT, 0, 0) > 1) {
        ::SendMessageW(box, CB_DELETESTRING, ::SendMessageW(box, CB_GETCOUNT, 0, 0) - 1, 0);
    }
    for (const std::string& name : afterBuiltIn) {
        ::SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(name).c_str()));
    }
}

// The buffer starts with the last confirmed path so the dialog opens at it; a cancel or failure
// changes nothing.
void Win32Window::ChooseListFile() {
    std::wstring file = lastConfirmedPath_;
    file.resize(32768, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = window_;
    // One description and pattern pair; the literal's own terminator ends the list with a double
    // NUL.
    dialog.lpstrFilter = L"*.*\0*.*\0";
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
    if (::GetOpenFileNameW(&dialog) == FALSE) return;
    // A single selection ends at the first NUL.
    file.resize(file.find(L'\0'));
    lastConfirmedPath_ = file;
    SetWideText(EditBox::编辑框4, file);
}

// The zero-initialised struct keeps szTip terminated, since at most its size minus one characters
// are copied.
void Win32Window::ShowTrayIcon(std::string_view tip) {
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof(icon);
    icon.hWnd = window_;
    icon.uID = kTrayIconId;
    icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    icon.uCallbackMessage = kTrayMessage;
    icon.hIcon = smallIcon_.get();
    const std::wstring shown = Wide(tip);
    shown.copy(icon.szTip, std::size(icon.szTip) - 1);
    // Whether the icon could be added is not looked at: the window hides all the same.
    if (!trayIconShown_ || ::Shell_NotifyIconW(NIM_MODIFY, &icon) == FALSE) {
        ::Shell_NotifyIconW(NIM_ADD, &icon);
    }
    // Set even when the add failed, so the next call tries a modify, then an add again.
    trayIconShown_ = true;
}

// Nothing to remove when no icon was shown.
void Win32Window::RemoveTrayIcon() {
    if (!trayIconShown_) return;
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof(icon);
    icon.hWnd = window_;
    icon.uID = kTrayIconId;
    ::Shell_NotifyIconW(NIM_DELETE, &icon);
    trayIconShown_ = false;
}

// TPM_RETURNCMD returns the chosen ID instead of sending WM_COMMAND, so the choice is handled
// right here; the posted WM_NULL gives the window one message to process once the menu closes.
void Win32Window::PopUpMenu() {
    POINT at{};
    ::GetCursorPos(&at);
    // The menu closes when the user clicks elsewhere only while the window is in front.
    ::SetForegroundWindow(window_);
    const auto chosen = static_cast<UINT>(::TrackPopupMenu(
        menu_.get(), TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x + 3,
        at.y + 3, 0, window_, nullptr));
    ::PostMessageW(window_, WM_NULL, 0, 0);
    if (chosen == k说明) flow_.OnAboutSelected();
    if (chosen == k退出) flow_.OnQuitSelected();
}

// WM_NCCREATE carries the Win32Window given to CreateWindowExW and stores it in the window's user
// data; messages before it find no pointer and go to DefWindowProcW.
LRESULT CALLBACK Win32Window::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* self = static_cast<Win32Window*>(creation->lpCreateParams);
        self->window_ = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
    return self->OnMessage(message, wParam, lParam);
}

LRESULT Win32Window::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        // lParam points to the std::function passed to SendMessageW; it stays valid because the
        // sender waits for this to return.
        case kCallMessage:
            (*reinterpret_cast<const std::function<void()>*>(lParam))();
            return 0;
        case kNoticeMessage:
            ShowInformation(notice_, DefaultMessageCaption());
            return 0;
        case kTrayMessage:
            switch (static_cast<UINT>(lParam)) {
                case WM_LBUTTONUP:
                    flow_.OnTrayEvent(1);
                    break;
                // The class has CS_DBLCLKS; a WM_LBUTTONUP follows, so the flow sees 2 then 1, as
                // in the Qt window.
                case WM_LBUTTONDBLCLK:
                    flow_.OnTrayEvent(2);
                    break;
                case WM_RBUTTONUP:
                case WM_CONTEXTMENU:
                    flow_.OnTrayEvent(3);
                    break;
                default:
                    break;
            }
            return 0;
        // The low word is the control ID; IDCANCEL comes from IsDialogMessageW when Esc is
        // pressed.
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case k按钮1:
                    StartBatch(BatchMode::Normal, bridge_, flow_.SelectedSources());
                    break;
                case k按钮2:
                    StartBatch(BatchMode::Proxy, bridge_, flow_.SelectedSources());
                    break;
                case k按钮3:
                    flow_.OnChooseListClicked();
                    break;
                case IDCANCEL:
                    // Esc asks to close, as the close button does.
                    flow_.OnCloseRequested();
                    break;
                default:
                    break;
            }
            return 0;
        // Passed on so the status bar stays along the window's bottom edge.
        case WM_SIZE: {
            ::SendMessageW(Control(k状态条1), WM_SIZE, 0, 0);
            return 0;
        }
        // Not given to DefWindowProcW, which would destroy the window; the flow decides whether to
        // hide it or end the program.
        case WM_CLOSE:
            flow_.OnCloseRequested();
            return 0;
        case WM_QUERYENDSESSION: {
            // A critical shut-down does not wait for an answer.
            const bool mayAsk = (static_cast<DWORD>(lParam) & ENDSESSION_CRITICAL) == 0;
            // Returning FALSE asks the session not to end.
            return flow_.OnSessionEndQuery(mayAsk) ? FALSE : TRUE;
        }
        default:
            return ::DefWindowProcW(window_, message, wParam, lParam);
    }
}

// From a worker, SendMessageW blocks until the window's thread has run work, so references
// captured in it stay valid.
void Win32Bridge::CarryOut(const std::function<void()>& work) {
    if (window_.OnWindowThread()) {
        work();
        return;
    }
    ::SendMessageW(window_.Handle(), kCallMessage, 0, reinterpret_cast<LPARAM>(&work));
}

// The lambda writes into text by reference, which holds because CarryOut waits.
std::string Win32Bridge::GetText(EditBox box) {
    std::string text;
    CarryOut([&] { text = window_.Text(box); });
    return text;
}

void Win32Bridge::SetText(EditBox box, std::string_view text) {
    CarryOut([&] { window_.SetText(box, text); });
}

void Win32Bridge::SetButtonEnabled(BatchButton button, bool enabled) {
    CarryOut([&] { window_.SetButton(button, enabled); });
}

void Win32Bridge::SetStatusText(int part, std::string_view text) {
    CarryOut([&] { window_.SetStatus(part, text); });
}

// Not carried over to the window's thread: the box is shown on the calling thread.
void Win32Bridge::ShowMessage(std::string_view text, std::string_view caption) {
    // From a worker the box is the worker's own, with no owner: it waits, the window stays
    // usable, and the window's thread runs no loop on the worker's behalf.
    const UINT modality = window_.OnWindowThread() ? MB_TASKMODAL : MB_SETFOREGROUND;
    ::MessageBoxW(nullptr, Wide(text).c_str(), Wide(caption).c_str(), MB_OK | modality);
}

}  // namespace

// Returns 2 for an unusable folder, -1 when the window cannot be created, and 0 when the message
// loop ends.
int RunMainWindow(const WindowRequest& request) {
    PrepareNameLists();
    if (!request.folderUsable) {
        const std::string problem = UnusableFolderText(ProgramFolder());
        SayToStandardError(problem);
        ::MessageBoxW(nullptr, WideFromUtf8(problem).c_str(), L"墨鲸书匣", MB_OK | MB_ICONERROR);
        return 2;
    }
    // Lives until the process ends: quitting never returns here.
    static Win32Window window;
    // Create registers the class, so it runs only once on this static window.
    if (!window.Create()) {
        SayToStandardError("the main window cannot be created (error " +
                           std::to_string(::GetLastError()) + ")");
        return -1;
    }
    // FillNewWindow returns the notice; it is posted before the window is shown and appears once
    // the loop runs.
    window.SayLater(FillNewWindow(window.Flow(), window, request.proxy));
    window.ShowAtStart();

    MSG message{};
    // GetMessageW gives 0 on WM_QUIT and -1 on error; > 0 ends the loop on both.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Tab, Esc and the arrow keys among the controls, as in a dialog.
        if (::IsDialogMessageW(window.Handle(), &message) != FALSE) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return 0;
}

}  // namespace mojing
