#include <cstdlib>
#include <string>

#include "platform/environment.h"

namespace mojing::platform {

// The C runtime's copy, which getenv reads, and through it the process's own, which children
// inherit.
bool SetEnvironmentValue(std::string_view name, std::string_view value) {
    return _putenv_s(std::string(name).c_str(), std::string(value).c_str()) == 0;
}

}  // namespace mojing::platform
