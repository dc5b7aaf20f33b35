#include "transform.hpp"

#include "cipher/passes.hpp"

#include <utility>

namespace tarv::tool {

void Transform(const Recipe& recipe, File& input, File& output, Progress& progress)
{
    std::vector<unsigned char> buffer(BufferSize);
    std::vector<unsigned char> result(BufferSize);
    for (;;) {
        const std::size_t size = input.Read(buffer.data(), BufferSize);
        if (size == 0)
            return;
        // Each pass reads what the one before wrote.
        for (const KeyedPass& pass : recipe) {
            RunCopyPass(pass.Direction, buffer.data(), result.data(), size, pass.Rows);
            std::swap(buffer, result);
        }
        output.Write(buffer.data(), size);
        progress.AddBytes(size);
        if (size < BufferSize)
            return;
    }
}

} // namespace tarv::tool
