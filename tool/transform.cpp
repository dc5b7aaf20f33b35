#include "transform.hpp"

#include "cipher/passes.hpp"

#include <utility>

namespace tarv::tool {

void Transform(const Recipe& recipe, File& input, File& output, Progress& progress)
{
    std::vector<unsigned char> piece(PieceSize);
    std::vector<unsigned char> result(PieceSize);
    for (;;) {
        const std::size_t size = input.Read(piece.data(), PieceSize);
        if (size == 0)
            return;
        // Each pass reads what the one before wrote.
        for (const KeyedPass& pass : recipe) {
            RunCopyPass(pass.Pass, piece.data(), result.data(), size, pass.Rows);
            std::swap(piece, result);
        }
        output.Write(piece.data(), size);
        progress.AddBytes(size);
        if (size < PieceSize)
            return;
    }
}

} // namespace tarv::tool
