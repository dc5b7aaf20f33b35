/*
 * Checks the arguments of the exported call, turns mode into a direction, fills a WorkingState
 * with the key and runs one pass on the caller's buffer; the refusals return before RunPass, so
 * they leave text unchanged.
 */
#include "tarv.h"

#include "cipher/passes.hpp"
#include "entry/key.hpp"

namespace {
bool ParseMode(const char* mode, tarv::Direction& direction)
{
    if (tarv::IsLiteral(mode, TARV_MODE_ENCRYPT)) {
        direction = tarv::Direction::Encipher;
        return true;
    }
    if (tarv::IsLiteral(mode, TARV_MODE_DECRYPT)) {
        direction = tarv::Direction::Decipher;
        return true;
    }
    return false;
}
} // namespace

extern "C" int32_t TARV_CALL Sorvane(char* text, int32_t length, const char* mode, const char* key)
{
    // ParseMode and LoadKey read through their pointers at once, so null is refused first.
    if (mode == nullptr || key == nullptr || (text == nullptr && length > 0))
        return TARV_NULL_ARGUMENT;
    tarv::Direction direction;
    if (!ParseMode(mode, direction))
        return TARV_UNKNOWN_MODE;

    tarv::WorkingState state;
    state.Text = reinterpret_cast<unsigned char*>(text);
    state.Length = length;
    if (tarv::LoadKey(state, key) != tarv::KeyFileStatus::Ok)
        return TARV_NO_DEFAULT_KEY;
    tarv::RunPass(direction, state);
    return TARV_OK;
}
