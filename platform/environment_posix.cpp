/*
 * Sets a variable of the environment through POSIX setenv, replacing any value it already has.
 */
#include <cstdlib>
#include <string>

#include "platform/environment.h"

namespace mojing::platform {

bool SetEnvironmentValue(std::string_view name, std::string_view value) {
    // Copies give setenv the NUL-terminated text it needs; the 1 overwrites an existing value.
    return setenv(std::string(name).c_str(), std::string(value).c_str(), 1) == 0;
}

}  // namespace mojing::platform
