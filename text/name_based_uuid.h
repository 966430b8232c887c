#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace mojing {

std::array<std::uint8_t, 20> Sha1(std::string_view bytes);

// A version 5 UUID (SHA-1, name-based) in its usual text form, lower case: the same namespace
// and name always give the same one. The name is its parts one after the other.
std::string NameBasedUuid(const std::array<std::uint8_t, 16>& nameSpace,
                          std::initializer_list<std::string_view> nameParts);

}  // namespace mojing
