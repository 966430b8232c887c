#include "batch/search_pacer.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/process.h"

namespace mojing {
namespace {

using Clock = std::chrono::steady_clock;

// A signal does not wake a waiting thread: waits look for one this often.
constexpr auto kInterruptCheck = std::chrono::milliseconds(100);

struct Pacer {
    std::mutex mutex;
    std::condition_variable turnTaken;
    std::map<std::string, Clock::time_point> lastSearch;
};

// Never destroyed: a worker may still be waiting for its turn while the process ends.
Pacer& ThePacer() {
    static Pacer* pacer = new Pacer;
    return *pacer;
}

}  // namespace

bool WaitForTurn(const std::string& engine, std::chrono::duration<double> interval) {
    Pacer& pacer = ThePacer();
    std::unique_lock lock(pacer.mutex);
    const auto gap = std::chrono::duration_cast<Clock::duration>(
        interval.count() > 0 ? interval : std::chrono::duration<double>::zero());
    for (;;) {
        const Clock::time_point now = Clock::now();
        const auto last = pacer.lastSearch.find(engine);
        if (last == pacer.lastSearch.end() || now >= last->second + gap) {
            pacer.lastSearch[engine] = now;
            break;
        }
        if (platform::InterruptSignal() != 0) return false;
        // Another caller may take the turn first; then the wait starts over from its time.
        pacer.turnTaken.wait_until(lock, std::min(last->second + gap, now + kInterruptCheck));
    }
    lock.unlock();
    pacer.turnTaken.notify_all();
    return true;
}

bool WaitUnlessInterrupted(std::chrono::duration<double> duration) {
    const Clock::time_point end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(duration);
    for (;;) {
        if (platform::InterruptSignal() != 0) return false;
        const Clock::time_point now = Clock::now();
        if (now >= end) return true;
        std::this_thread::sleep_for(std::min<Clock::duration>(end - now, kInterruptCheck));
    }
}

}  // namespace mojing
