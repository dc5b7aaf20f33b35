// The cases both benchmark suites run, in the order they register them:
// the Linux suite (tarv_bench.cpp) and the DLL's (dll_bench.cpp) each turn
// an entry into a timed loop of their own, for each size of their own.
#pragma once

#include "keys.hpp"
#include "sources.hpp"
#include "summary.hpp"

#include "cipher/dispatch.hpp"
#include "tarv.h"

#include <string>
#include <vector>

namespace tarv::bench {

// What a case times on each of its fresh texts.
enum class Work {
    Memcpy,        // a copy into a buffer of its own
    LoadStore,     // every byte loaded and stored back: the ceiling of a pass in place
    Reference,     // the plain reference pass
    KernelInPlace, // Passes: a kernel's own, or one of its store plans'
    KernelCopy,    // Kernel's pass into a separate destination
    Sorvane,       // the library's Sorvane, with Key
};

struct SuiteCase {
    Case Names; // all but the size
    Work What;
    TextKind Kind = TextKind::Prose; // the baselines run on prose
    Direction Way = Direction::Encipher;
    const Kernel* Used = nullptr;
    const InPlacePass (*Passes)[2] = nullptr;
    const char* Key = nullptr;
};

// The baselines, then for every kind of text and direction the reference
// pass, each kernel the processor runs (in place, under each of its store
// plans, into a copy) and Sorvane with the own and the default key.
inline std::vector<SuiteCase> SuiteCases()
{
    std::vector<SuiteCase> cases{{{"memcpy", "", "", ""}, Work::Memcpy},
                                 {{"load_store_in_place", "", "", ""}, Work::LoadStore}};
    for (const TextKind kind : TimedKinds) {
        const std::string c(TextKindName(kind));
        for (const Direction d : Directions) {
            const std::string dir = DirectionName(d);
            cases.push_back({{"reference", dir, "", c}, Work::Reference, kind, d});
            for (const Kernel* kernel : SupportedKernels()) {
                const std::string k = std::string("kernel/") + kernel->Name;
                cases.push_back({{k, dir, "in_place", c}, Work::KernelInPlace, kind, d, kernel, &kernel->InPlace});
                for (const StorePlan& plan : kernel->StorePlans)
                    cases.push_back({{k, dir, std::string("in_place_") + plan.Name, c}, Work::KernelInPlace, kind, d,
                                     kernel, &plan.InPlace});
                cases.push_back({{k, dir, "copy", c}, Work::KernelCopy, kind, d, kernel});
            }
            cases.push_back({{"sorvane/own_key", dir, "", c}, Work::Sorvane, kind, d, nullptr, nullptr, OwnKey});
            cases.push_back(
                {{"sorvane/default_key", dir, "", c}, Work::Sorvane, kind, d, nullptr, nullptr, TARV_KEY_DEFAULT});
        }
    }
    return cases;
}

} // namespace tarv::bench
