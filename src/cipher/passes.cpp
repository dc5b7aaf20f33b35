#include "cipher/passes.hpp"

#include "cipher/dispatch.hpp"

namespace tarv {

void RunCopyPass(Direction direction, const unsigned char* src, unsigned char* dst, std::size_t n,
                 const KeyRows& rows)
{
    ActiveKernel().Copy[static_cast<int>(direction)](src, dst, n, rows);
}

} // namespace tarv
