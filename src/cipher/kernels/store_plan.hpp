// How a vector kernel writes back a staged chunk in place. Each plan keeps
// the write promise; they differ in speed by what the text holds, so the
// kernels choose one per chunk from its change masks. Forcing one is for
// tests and benchmarks only and is not exported from the library.
#pragma once

#include <atomic>

namespace tarv {

enum class StorePlan : unsigned char {
    Chosen, // per chunk, from how many of its bytes change
    Pieces, // per group: lists of changed 8-byte, 4-byte and 1-byte pieces
    Words,  // per chunk: lists of changed blocks, whole 8-byte words, partly changed words
};

inline constexpr StorePlan StorePlans[] = {StorePlan::Chosen, StorePlan::Pieces, StorePlan::Words};

constexpr const char* StorePlanName(StorePlan plan)
{
    return plan == StorePlan::Pieces ? "pieces" : plan == StorePlan::Words ? "words" : "chosen";
}

// Read once per call by every vector kernel's in-place pass.
inline std::atomic<StorePlan> ForcedStorePlan{StorePlan::Chosen};
static_assert(std::atomic<StorePlan>::is_always_lock_free);

inline void ForceStorePlan(StorePlan plan)
{
    ForcedStorePlan.store(plan, std::memory_order_relaxed);
}

} // namespace tarv
