#include "entry/key.hpp"

#include <cstring>

namespace tarv {

KeyFileStatus BuildDefaultKey(WorkingState& state)
{
    DefaultKey key;
    const KeyFileStatus status = LoadDefaultKey(key);
    if (status != KeyFileStatus::Ok)
        return status;
    for (int i = 0; i < KeyLength; ++i)
        state.WorkingKey[i] = key[i];
    state.WorkingKey[KeyLength] = '\0';
    return KeyFileStatus::Ok;
}

KeyFileStatus LoadKey(WorkingState& state, const char* key)
{
    if (IsLiteral(key, "#DEFAULT"))
        return BuildDefaultKey(state);
    const std::size_t length = strnlen(key, KeyLength);
    if (length == KeyLength) {
        // Copied whole, so that the pass reads the positions back from
        // stores of its own load width rather than waiting for them.
        std::memcpy(state.WorkingKey, key, KeyLength);
        state.WorkingKey[KeyLength] = '\0';
        return KeyFileStatus::Ok;
    }
    std::memcpy(state.WorkingKey, key, length);
    std::memset(state.WorkingKey + length, 0, sizeof state.WorkingKey - length);
    return KeyFileStatus::Ok;
}

} // namespace tarv
