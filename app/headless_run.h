#pragma once

#include <optional>
#include <string>

#include "app/command_line.h"

// What both programs do without a toolkit: the runs that need no window, the demo's folder and
// site, and the program's folder. The window's start-up is the only part each does its own way.
namespace mojing {

// Says one line (UTF-8) on standard error, after the program's name.
void SayToStandardError(const std::string& utf8);

// Makes the folder of the running executable the working directory and the program's directory;
// false, changing nothing, when GBK cannot name that folder and no other serves.
bool SetUpProgramFolder();

// Runs what the command line asks for when it asks for no window (--batch, --list-sources,
// --epub and --utf8 alone) and gives its exit code; nothing when the window is wanted.
std::optional<int> RunWithoutWindow(const CommandLine& line);

// The demo in the window: its folder, made the working and the program's folder, and its site,
// serving until the process ends. The site's host, which the window offers as the proxy;
// nothing, after saying why, when either cannot be had.
std::optional<std::string> StartDemoForWindow();

}  // namespace mojing
