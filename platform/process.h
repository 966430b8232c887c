#pragma once

#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mojing::platform {

// Where a program named like "wget.exe" is found the Windows way: the folder of our own
// executable, then the working folder, then PATH. Empty when nowhere.
std::string FindProgram(std::string_view name);

// Starts arguments[0] (found by FindProgram) with the arguments as they stand, no shell, our
// environment and working folder, and waits for it without a time limit. The arguments are GBK
// text. False when it could not be started. exitCode, when given, receives the program's exit
// code, or -1 when it was ended by a signal.
bool RunProcessAndWait(const std::vector<std::string>& arguments, int* exitCode = nullptr);

// How a child run by RunImageAndWatch ended.
struct ChildEnd {
    bool started = false;
    int exitCode = -1;       // -1 when it was ended by a signal
    bool endedByUs = false;  // keepGoing said no, or SIGINT/SIGTERM arrived
};

// Runs image, the bytes of an executable the program holds, as a child with arguments (GBK),
// our environment and working folder, its standard output on our standard error. It runs from
// the file arguments[0] names in the working folder when that holds exactly image (checked and
// run through one descriptor; the process lookup then finds it under that name), else from a
// sealed copy in memory: never from a file with other bytes. Every interval keepGoing is asked,
// and a no ends the child; so does SIGINT or SIGTERM once WatchInterrupts was called. Children
// of several threads may run at once.
ChildEnd RunImageAndWatch(std::span<const unsigned char> image,
                          const std::vector<std::string>& arguments,
                          std::chrono::milliseconds interval,
                          const std::function<bool()>& keepGoing);

// From now on SIGINT and SIGTERM do not end the program: every running child of
// RunImageAndWatch is ended at once and the signal is remembered, for the program to finish
// tidily and end with it. SIGPIPE is ignored, so that a closed output only fails its writes.
void WatchInterrupts();
// Ends every running child of RunImageAndWatch now (each run then reports endedByUs).
void EndRunningChildren();
// The first SIGINT or SIGTERM that arrived since WatchInterrupts; 0 when none.
int InterruptSignal();

}  // namespace mojing::platform
