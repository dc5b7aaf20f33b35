// Filling WorkingKey from the caller's key argument.
#pragma once

#include "cipher/working_state.hpp"
#include "entry/default_key.hpp"

namespace tarv {

// Writes the default key into WorkingKey; any status but Ok leaves
// WorkingKey unusable and the call must not run a pass.
KeyFileStatus BuildDefaultKey(WorkingState& state);

// "#DEFAULT" selects the default key; any other string is copied, at most
// 32 characters of it, with NUL filling the rest.
KeyFileStatus LoadKey(WorkingState& state, const char* key);

} // namespace tarv
