#pragma once

#include <string>
#include <vector>

namespace mojing::test {

// What a run of the program gave: its exit code and what it wrote.
struct Outcome {
    int exitCode = -1;  // -1 when it did not end on its own within the time allowed
    std::string out;
    std::string err;
    // Standard output's lines, without their line ends ("\n" or "\r\n").
    std::vector<std::string> Lines() const;
};

// Both streams, for a failed expectation's message.
std::string Describe(const Outcome& run);

}  // namespace mojing::test
