#pragma once

#include <cstddef>
#include <string>

namespace fixture {
// An M4A file of Depth "moov" atoms, each holding the next: the tag
// library descends one call for each and runs out of stack.
std::string DeeplyNestedM4a(std::size_t Depth);
}  // namespace fixture
