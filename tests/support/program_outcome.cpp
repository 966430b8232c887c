/*
 * Splits a run's standard output into lines and joins both streams into a message for failed
 * expectations.
 */
#include "tests/support/program_outcome.h"

#include <sstream>

namespace mojing::test {

std::vector<std::string> Outcome::Lines() const {
    std::vector<std::string> lines;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) {
        // getline splits only on "\n", so a "\r" left by "\r\n" is dropped here.
        if (line.ends_with('\r')) line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string Describe(const Outcome& run) { return "stdout:\n" + run.out + "stderr:\n" + run.err; }

}  // namespace mojing::test
