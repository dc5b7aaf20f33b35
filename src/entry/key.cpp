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
    if (std::strcmp(key, "#DEFAULT") == 0)
        return BuildDefaultKey(state);
    int i = 0;
    for (; i < KeyLength && key[i] != '\0'; ++i)
        state.WorkingKey[i] = static_cast<unsigned char>(key[i]);
    for (; i <= KeyLength; ++i)
        state.WorkingKey[i] = '\0';
    return KeyFileStatus::Ok;
}

} // namespace tarv
