#include "entry/key.hpp"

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

} // namespace tarv
