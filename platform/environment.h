#pragma once

#include <string_view>

namespace mojing::platform {

// Sets a variable of the program's environment, which getenv and child processes then see.
bool SetEnvironmentValue(std::string_view name, std::string_view value);

}  // namespace mojing::platform
