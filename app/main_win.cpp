// The Windows program: everything the command line asks for without a window. The window
// itself is not in this build.
#include <string>
#include <variant>
#include <vector>

#include "app/command_line.h"
#include "app/headless_run.h"
#include "app/host_system.h"

int main(int argc, char** argv) {
    using namespace mojing;
    const std::vector<std::string> arguments = ArgumentsAsTyped(argc, argv);
    if (arguments.size() <= 1) {
        // Started from the desktop there is nowhere else to say it.
        TellTheUser(
            "墨鲸书匣: the window is not in this build of the program; run it from a "
            "command line with --batch or --demo --batch (see --help)");
        return 2;
    }
    PrepareStandardHandles();
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
    const auto parsed = ParseCommandLine(static_cast<int>(pointers.size()), pointers.data());
    if (const int* code = std::get_if<int>(&parsed)) return *code;
    if (const std::optional<int> code = RunWithoutWindow(std::get<CommandLine>(parsed))) {
        return *code;
    }
    SayToStandardError(
        "the window is not in this build of the program: --demo runs here with --batch only");
    return 2;
}
