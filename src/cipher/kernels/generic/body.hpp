// A vector kernel's body, in the order its parts build on each other.
// Included once by each vector kernel file, inside its namespace and target
// region, after its wrappers: the 16-byte lane operations (Lane, e.g.
// x86/lane.hpp) and a vector of VectorBytes bytes (Vector and the
// operations on it). Defines VectorKernel(name, needs).

#include "cipher/kernels/generic/substitute.hpp"
#include "cipher/kernels/generic/changed_stores.hpp"
#include "cipher/kernels/generic/word_stores.hpp"
#include "cipher/kernels/generic/short_text.hpp"
#include "cipher/kernels/generic/staged_stores.hpp"
#include "cipher/kernels/generic/kernel.hpp"
