/*
 * Runs a test body in a forked child, as uid and gid 65534 when started as root, and turns how the
 * child ended into an exit code; LetOthersReach adds search permission for others on a folder and
 * each folder above it.
 */
#include "tests/support/unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace mojing::test {

int RunUnprivileged(const std::function<int()>& body) {
    // Flushed before fork so output still buffered is not written twice, once by each process.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return 126;
    if (child == 0) {
        if (geteuid() == 0) {
            constexpr uid_t kNobody = 65534;
            if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0 ||
                geteuid() == 0) {
                std::perror("dropping root");
                _exit(125);
            }
        }
        const int code = body();
        std::fflush(nullptr);
        _exit(code);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return 126;
    }
    // Codes 125 and 126 stand for failing to drop root and failing to fork or wait.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void LetOthersReach(const std::filesystem::path& folder) {
    std::error_code ignored;
    for (std::filesystem::path p = folder; !p.empty() && p != p.root_path(); p = p.parent_path()) {
        std::filesystem::permissions(p, std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add, ignored);
    }
}

}  // namespace mojing::test
