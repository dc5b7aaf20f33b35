#include "entry/key.hpp"

#include "tarv.h"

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
    if (IsLiteral(key, TARV_KEY_DEFAULT))
        return BuildDefaultKey(state);
    // Inline, reading no character after the terminating NUL: for a short
    // text a call into the C library would cost more than the pass.
    unsigned char c = 1;
    for (int i = 0; i < KeyLength; ++i) {
        if (c != 0)
            c = static_cast<unsigned char>(key[i]);
        state.WorkingKey[i] = c;
    }
    state.WorkingKey[KeyLength] = '\0';
    return KeyFileStatus::Ok;
}

} // namespace tarv
