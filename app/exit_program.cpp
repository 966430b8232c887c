#include "app/exit_program.h"

#include <atomic>

#include "batch/downloader.h"
#include "platform/process_list.h"

namespace mojing {
namespace {

std::atomic<void (*)()> exitRoutine{nullptr};

}  // namespace

void RegisterExitRoutine(void (*routine)()) { exitRoutine.store(routine); }

void ExitProgram(int code) {
    if (void (*routine)() = exitRoutine.load()) routine();
    // A download still running ends with the program, and its part goes: the folder is left
    // clean, an earlier book as it was.
    EndDownloads();
    DeleteDownloader();
    platform::ExitProcess(code);
}

}  // namespace mojing
