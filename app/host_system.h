#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What start-up asks of the system it runs on, beside the layers' platform: the arguments as
// typed, the standard handles, and how paths are spelt there.
namespace mojing {

// The program's arguments in UTF-8, the program's own name first.
std::vector<std::string> ArgumentsAsTyped(int argc, char** argv);

// Gives a program without a console a place to write to: the standard handles it inherited (a
// pipe, a file) stay; only where there are none does it attach to its parent's console, or make
// one of its own when mayOpenConsole (not for a window, which would get a console beside it).
void PrepareStandardHandles(bool mayOpenConsole = true);

// Whether standard error is a terminal, where a live progress line can be redrawn.
bool StandardErrorIsTerminal();

// Whether a GBK path names the same file from any working folder.
bool IsAbsolutePath(std::string_view path);

// Where the last folder separator of a path is; npos when it has none.
std::size_t FinalSeparator(std::string_view path);

// What a GBK path names once links are followed.
enum class PathKind { Missing, Regular, Other };
PathKind KindOfPath(std::string_view path);

// What a path typed on the command line (UTF-8) names, links followed.
enum class TypedPathKind { Missing, Directory, Other };
TypedPathKind KindOfTypedPath(const std::string& path);

// Where the demo and the sources file live, as --help names them to this system's users.
extern const char* const kDemoFolderShown;
extern const char* const kConfigFolderShown;

// What joins a folder and a name in the paths this system shows its users.
extern const char* const kPathSeparator;

// The working folder in UTF-8; empty when it cannot be read.
std::string CurrentFolderAsTyped();

// Says text (UTF-8) where a user started without a console sees it: on standard error when
// there is one, else in a message box.
void TellTheUser(const std::string& text);

}  // namespace mojing
