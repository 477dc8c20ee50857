#pragma once
// Counts heap allocations made through operator new, so that a benchmark can show that a
// byte path allocates nothing.

#include <cstdint>

namespace txfile::bench {

uint64_t allocationCount();

}  // namespace txfile::bench
