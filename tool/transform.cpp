#include "transform.hpp"

#include "cipher/passes.hpp"

#include <vector>

namespace tarv::tool {

void Transform(Direction direction, const KeyRows& rows, File& input, File& output)
{
    std::vector<unsigned char> plain(PieceSize);
    std::vector<unsigned char> result(PieceSize);
    for (;;) {
        const std::size_t size = input.Read(plain.data(), PieceSize);
        if (size == 0)
            return;
        RunCopyPass(direction, plain.data(), result.data(), size, rows);
        output.Write(result.data(), size);
        if (size < PieceSize)
            return;
    }
}

} // namespace tarv::tool
