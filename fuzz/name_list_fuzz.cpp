// The name-list splitter against the plain character scan it must agree with, and LoadNameList
// over the same bytes from a file.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "batch/name_lists.h"
#include "fuzz/fuzz_check.h"
#include "platform/file_system.h"

namespace {

using mojing::NameList;

// One character at a time: a byte from 0x80 takes the next byte with it, and a CR LF counts
// only where a character starts.
std::vector<std::string> ReferenceSplit(std::string_view text) {
    std::vector<std::string> names;
    std::size_t start = 0;
    std::size_t i = 0;
    while (text.size() - i >= 2) {
        if (text[i] == '\r' && text[i + 1] == '\n') {
            names.emplace_back(text.substr(start, i - start));
            i += 2;
            start = i;
        } else if (static_cast<unsigned char>(text[i]) >= 0x80) {
            i += 2;
        } else {
            i += 1;
        }
    }
    if (start < text.size()) names.emplace_back(text.substr(start));
    return names;
}

void CheckSame(const NameList& list, const std::vector<std::string>& expected) {
    FUZZ_CHECK(list.Count() == expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        FUZZ_CHECK(list.Item(i + 1) == expected[i]);
    }
    FUZZ_CHECK(list.Item(0).empty() && list.Item(expected.size() + 1).empty());
}

std::string TemporaryFile() {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
           "/name_list_fuzz." + std::to_string(getpid()) + ".txt";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> expected = ReferenceSplit(text);
    NameList list = mojing::SplitNameList(text);
    CheckSame(list, expected);

    // Draining takes the names from the front in order and ends empty.
    for (const std::string& name : expected) {
        const auto front = list.Front();
        FUZZ_CHECK(front.has_value() && *front == name);
        list.RemoveHead();
    }
    FUZZ_CHECK(list.Count() == 0 && !list.Front().has_value());

    // The file path ends the text at its first zero byte. The path is ASCII, so it is the same
    // in GBK and on the file system.
    static const std::string path = TemporaryFile();
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        FUZZ_CHECK(file != nullptr);
        FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
        std::fclose(file);
    }
    mojing::LoadNameList(path);
    CheckSame(mojing::PendingNames(), ReferenceSplit(text.substr(0, text.find('\0'))));
    return 0;
}
