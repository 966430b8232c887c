// The Windows program: the Win32 window, or what the command line asks for without one.
#include <algorithm>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/host_system.h"
#include "app/main_window_win.h"
#include "app/window_flow.h"

int main(int argc, char** argv) {
    using namespace mojing;
    const std::vector<std::string> arguments = ArgumentsAsTyped(argc, argv);
    // Started from the desktop, with no arguments, the program is the window and writes nothing;
    // the demo in the window writes only where it was started from a console.
    const auto asked = [&arguments](std::string_view option) {
        return std::find(arguments.begin() + 1, arguments.end(), option) != arguments.end();
    };
    if (arguments.size() > 1) PrepareStandardHandles(!(asked("--demo") && !asked("--batch")));
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
    const auto decided = DecideStartUp(static_cast<int>(pointers.size()), pointers.data());
    if (const int* code = std::get_if<int>(&decided)) return *code;
    return RunMainWindow(std::get<WindowRequest>(decided));
}
