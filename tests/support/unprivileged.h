#pragma once

#include <filesystem>
#include <functional>

namespace mojing::test {

// Runs body in a forked child and gives what it returned as the child's exit code (a signal
// gives 128 + its number). Run as root, the child first becomes uid and gid 65534, so that
// permission bits bind it as they bind a user; elsewhere it keeps our ids, which permission
// bits bind already.
int RunUnprivileged(const std::function<int()>& body);

// Lets the unprivileged child reach folder and every folder above it (search permission only).
void LetOthersReach(const std::filesystem::path& folder);

// A failed check inside the child: says where on standard error and gives a code for the parent.
#define CHILD_CHECK(condition)                                                          \
    do {                                                                                \
        if (!(condition)) {                                                             \
            std::fprintf(stderr, "%s:%d: child check failed: %s\n", __FILE__, __LINE__, \
                         #condition);                                                   \
            return 1;                                                                   \
        }                                                                               \
    } while (false)

}  // namespace mojing::test
