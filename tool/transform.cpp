#include "transform.hpp"

#include "cipher/passes.hpp"

#include <vector>

namespace tarv::tool {

namespace {
// Reads until the piece is full or the input ends, so that short reads from
// pipes never make a piece end off a multiple of 32.
std::size_t FillPiece(File& input, unsigned char* piece)
{
    std::size_t size = 0;
    while (size < PieceSize) {
        const std::size_t got = input.Read(piece + size, PieceSize - size);
        if (got == 0)
            break;
        size += got;
    }
    return size;
}
} // namespace

void Transform(Direction direction, const KeyRows& rows, File& input, File& output)
{
    std::vector<unsigned char> plain(PieceSize);
    std::vector<unsigned char> result(PieceSize);
    for (;;) {
        const std::size_t size = FillPiece(input, plain.data());
        if (size == 0)
            return;
        RunCopyPass(direction, plain.data(), result.data(), size, rows);
        output.Write(result.data(), size);
        if (size < PieceSize)
            return;
    }
}

} // namespace tarv::tool
