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
    std::memcpy(state.WorkingKey, key, length);
    std::memset(state.WorkingKey + length, 0, sizeof state.WorkingKey - length);
    return KeyFileStatus::Ok;
}

} // namespace tarv
