#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "batch/sources.h"
#include "batch/window_interface.h"

// What the window does, once for every toolkit: start-up's order, the list chosen with 按钮3, the
// sources of 组合框1, the close question, the tray's events and quitting. Each window (the Qt one
// on Linux, the Win32 one on Windows) gives it the few toolkit calls it needs through
// WindowToolkit. Texts are GBK throughout.
namespace mojing {

class WindowToolkit {
  public:
    virtual ~WindowToolkit() = default;

    virtual std::string Text(EditBox box) const = 0;
    virtual void SetText(EditBox box, std::string_view text) = 0;
    // 组合框1: the built-in source first, then these names.
    virtual void SetSourceNames(const std::vector<std::string>& afterBuiltIn) = 0;
    virtual int SourceCount() const = 0;
    virtual int SelectedSourceIndex() const = 0;
    // -1 selects nothing.
    virtual void SetSelectedSourceIndex(int index) = 0;
    // Runs 通用对话框1 on the last confirmed file; a confirmed file's full path goes into 编辑框4.
    virtual void ChooseListFile() = 0;
    // A box with Yes and No only (Yes the default; Esc and its close button answer nothing),
    // modal for the whole program; true for Yes.
    virtual bool AskYesNo(std::string_view text, std::string_view caption) = 0;
    // A box with one OK button and no owner, modal for the whole program.
    virtual void ShowInformation(std::string_view text, std::string_view caption) = 0;
    // Puts the tray icon up with the program's icon and tip, or replaces the one there.
    virtual void ShowTrayIcon(std::string_view tip) = 0;
    virtual void RemoveTrayIcon() = 0;
    virtual bool DesktopHasTray() const = 0;
    virtual void HideWindow() = 0;
    virtual void MinimiseWindow() = 0;
    // Shown, not minimised, raised and active.
    virtual void ShowWindowAgain() = 0;
    // 菜单_ at the mouse position moved 3 px right and 3 px down; an item chosen comes back as
    // WindowFlow::OnAboutSelected or OnQuitSelected.
    virtual void PopUpMenu() = 0;
    // ExitProgram, or what a test put in its place.
    virtual void Exit(int code) = 0;
};

class WindowFlow {
  public:
    explicit WindowFlow(WindowToolkit& toolkit) : toolkit_(toolkit) {}

    // The tray icon's tip: two lines with an empty line between them.
    static const std::string& TrayTip();

    void OnMainWindowCreated();
    void OnChooseListClicked();
    // 组合框1 lists the built-in source, then these (without it) in order; the built-in one is
    // selected.
    void SetSources(std::vector<Source> sources);
    // Read on the window's thread as a batch starts: the worker never reads 组合框1. The
    // built-in source is made now, from the hosts as they are now.
    std::vector<Source> SelectedSources() const;
    // Past the last item selects the last item; -1 and below select nothing.
    void SelectSourceIndex(int index);
    // False refuses the close: Yes hides the window behind the tray icon, No ends the first
    // "wget.exe" and the program.
    bool OnCloseRequested();
    // True asks the session to cancel its log-off or shut-down.
    bool OnSessionEndQuery(bool mayAsk);
    // 1: left button released, 2: double click, 3: right button released or context request.
    void OnTrayEvent(int type);
    void OnAboutSelected();
    void OnQuitSelected();

  private:
    WindowToolkit& toolkit_;
    std::vector<Source> fileSources_;  // 组合框1's items after the first
};

// What the command line asks of start-up when it asks for the window: whether the program's folder
// can be worked in, and the proxy that 编辑框3 starts with (the demo's site).
struct WindowRequest {
    bool folderUsable = true;
    std::optional<std::string> proxy;
};

// Start-up before any toolkit: without arguments the window in the program's folder; with them,
// the runs without a window, which give an exit code, or the demo in the window.
std::variant<int, WindowRequest> DecideStartUp(int argc, const char* const* argv);

// Makes the name lists, which quitting releases; before the window is made.
void PrepareNameLists();

// Why the window cannot work in folder (UTF-8), for the user.
std::string UnusableFolderText(std::string_view folder);

// Fills the made window as start-up does: 编辑框3 gets the proxy, 组合框1 the sound sources of the
// sources file. What is wrong with the others, to be shown once the window is up; empty when
// nothing is.
std::string FillNewWindow(WindowFlow& flow, WindowToolkit& toolkit,
                          const std::optional<std::string>& proxy);

}  // namespace mojing
