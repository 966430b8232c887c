#pragma once

#include <chrono>
#include <string>

namespace mojing {

// Keeps searches of one engine apart, for the whole process: returns once at least interval has
// passed since the previous search of engine (keyed by name) began, and counts this call as the
// next one begun. Safe from any thread; callers of one engine take turns, callers of different
// engines never wait for each other. An interval of 0 or less does not wait. False, without a
// turn, once SIGINT or SIGTERM arrived (see platform::WatchInterrupts) during the wait.
bool WaitForTurn(const std::string& engine, std::chrono::duration<double> interval);

// Sleeps for duration, or until SIGINT or SIGTERM arrives; false then.
bool WaitUnlessInterrupted(std::chrono::duration<double> duration);

}  // namespace mojing
