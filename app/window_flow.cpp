#include "app/window_flow.h"

#include <algorithm>
#include <utility>

#include "app/command_line.h"
#include "app/exit_program.h"
#include "app/headless_run.h"
#include "app/host_system.h"
#include "app/process_utilities.h"
#include "batch/downloader.h"
#include "batch/name_lists.h"
#include "platform/file_system.h"
#include "text/code_page_conversion.h"

namespace mojing {
const std::string& WindowFlow::TrayTip() {
    static const std::string tip =
        Utf8ToGbk("{ 墨鲸书匣，批量下载版 }\r\n\r\n{  闲暇之作，青檐专版  }");
    return tip;
}

void WindowFlow::OnMainWindowCreated() {
    SelectSourceIndex(2);
    toolkit_.SetText(EditBox::编辑框4, platform::GetCurrentDirectory() + kPathSeparator +
                                           std::string(kDefaultListName));
    LoadNameList(toolkit_.Text(EditBox::编辑框4));
}

void WindowFlow::OnChooseListClicked() {
    // Downloads and the audit resolve relative names against the working directory, which must
    // stay the program's folder whatever the dialog does to it.
    const std::string workingDirectory = platform::GetCurrentDirectory();
    toolkit_.ChooseListFile();
    if (!workingDirectory.empty() && platform::GetCurrentDirectory() != workingDirectory) {
        platform::SetCurrentDirectory(workingDirectory);
    }
    LoadNameList(toolkit_.Text(EditBox::编辑框4));
}

void WindowFlow::SetSources(std::vector<Source> sources) {
    std::erase_if(sources, [](const Source& source) { return source.name == BuiltInSourceName(); });
    fileSources_ = std::move(sources);
    std::vector<std::string> names;
    names.reserve(fileSources_.size());
    for (const Source& source : fileSources_) names.push_back(source.name);
    toolkit_.SetSourceNames(names);
    SelectSourceIndex(0);
}

std::vector<Source> WindowFlow::SelectedSources() const {
    const int index = toolkit_.SelectedSourceIndex();
    if (index >= 1 && static_cast<std::size_t>(index) <= fileSources_.size()) {
        return {fileSources_[static_cast<std::size_t>(index) - 1]};
    }
    return {BuiltInSource()};
}

void WindowFlow::SelectSourceIndex(int index) {
    index = std::min(index, toolkit_.SourceCount() - 1);
    toolkit_.SetSelectedSourceIndex(std::max(index, -1));
}

bool WindowFlow::OnCloseRequested() {
    static const std::string text = Utf8ToGbk("是否最小化到托盘");
    static const std::string caption = Utf8ToGbk("提示");
    if (toolkit_.AskYesNo(text, caption)) {
        toolkit_.ShowTrayIcon(TrayTip());
        // With no tray to hold the icon, a hidden window could never be brought back.
        if (toolkit_.DesktopHasTray()) {
            toolkit_.HideWindow();
        } else {
            toolkit_.MinimiseWindow();
        }
        return false;
    }
    // The worker whose downloader this ends wakes at once: it must not make its title's empty
    // file before the exit below has run.
    NoteProgramEnding();
    TerminateProcessById(FindProcessId("wget.exe", false));
    toolkit_.Exit(0);
    // Only a test's exit comes back here: the program would have ended.
    return true;
}

bool WindowFlow::OnSessionEndQuery(bool mayAsk) {
    // Without leave to ask, the session goes on as it will.
    if (!mayAsk) return false;
    return !OnCloseRequested();
}

void WindowFlow::OnTrayEvent(int type) {
    if (type == 3) toolkit_.PopUpMenu();
    if (type == 1) toolkit_.ShowWindowAgain();
}

void WindowFlow::OnAboutSelected() {
    static const std::string text = Utf8ToGbk("闲暇之作，青檐专版");
    toolkit_.ShowInformation(text, DefaultMessageCaption());
}

void WindowFlow::OnQuitSelected() {
    toolkit_.RemoveTrayIcon();
    toolkit_.Exit(0);
}

std::variant<int, WindowRequest> DecideStartUp(int argc, const char* const* argv) {
    if (argc <= 1) return WindowRequest{SetUpProgramFolder(), std::nullopt};
    const auto parsed = ParseCommandLine(argc, argv);
    if (const int* code = std::get_if<int>(&parsed)) return *code;
    if (const std::optional<int> code = RunWithoutWindow(std::get<CommandLine>(parsed))) {
        return *code;
    }
    // The demo in the window, whose site also serves as the proxy.
    std::optional<std::string> host = StartDemoForWindow();
    if (!host) return 1;
    return WindowRequest{true, std::move(host)};
}

void PrepareNameLists() {
    CreateNameLists();
    RegisterExitRoutine(&ReleaseNameLists);
}

std::string UnusableFolderText(std::string_view folder) {
    return "cannot work in " + std::string(folder) +
           ": GBK cannot hold every character of its name";
}

std::string FillNewWindow(WindowFlow& flow, WindowToolkit& toolkit,
                          const std::optional<std::string>& proxy) {
    if (proxy) toolkit.SetText(EditBox::编辑框3, *proxy);
    // The sound sources join 组合框1; what is wrong with the others is said once the window is up.
    LoadedSources sources = AllSources(FindSourcesFile(platform::GetCurrentDirectory()));
    flow.SetSources(std::move(sources.sources));
    std::string notice;
    for (const std::string& problem : sources.problems) {
        notice += (notice.empty() ? "" : "\n") + problem;
    }
    return notice;
}

}  // namespace mojing
