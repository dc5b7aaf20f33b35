#include "cipher/passes.hpp"

#include "cipher/dispatch.hpp"

namespace tarv {

KeyRows RowsOf(const unsigned char (&workingKey)[KeyLength + 1])
{
    return RowsOf(std::string_view(reinterpret_cast<const char*>(workingKey), KeyLength));
}

void RunPass(Direction direction, const WorkingState& state)
{
    if (state.Length <= 0)
        return;
    const KeyRows rows = RowsOf(state.WorkingKey);
    ActiveKernel().InPlace[static_cast<int>(direction)](state.Text, static_cast<std::size_t>(state.Length),
                                                         rows);
}

void RunCopyPass(Direction direction, const unsigned char* src, unsigned char* dst, std::size_t n,
                 const KeyRows& rows)
{
    ActiveKernel().Copy[static_cast<int>(direction)](src, dst, n, rows);
}

} // namespace tarv
