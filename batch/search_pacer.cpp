#include "batch/search_pacer.h"

#include <condition_variable>
#include <map>
#include <mutex>

namespace mojing {
namespace {

using Clock = std::chrono::steady_clock;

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

void WaitForTurn(const std::string& engine, std::chrono::duration<double> interval) {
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
        // Another caller may take the turn first; then the wait starts over from its time.
        pacer.turnTaken.wait_until(lock, last->second + gap);
    }
    lock.unlock();
    pacer.turnTaken.notify_all();
}

}  // namespace mojing
