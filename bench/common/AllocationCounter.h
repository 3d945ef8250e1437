#pragma once

#include <cstdint>

// Counts calls of the global operator new in this process. Linking
// bench_allocation_counter replaces operator new/delete; read the counter before
// and after the measured loop and report the difference per event.
namespace allocation_counter {
std::uint64_t count();
}
