// What the tool reports when its work fails, and how it shows a file's
// name in a message (shown_name.cpp).
#pragma once

#include <stdexcept>
#include <string>

namespace tarv::tool {

// A file's name as messages show it: as given, or in double quotes with
// C escapes when it holds a control character (C0 or C1, or a
// bidirectional control that reorders what follows) or a byte of no UTF-8
// character, so that no name can pass for a line or a message of its own
// or rewrite the screen.
std::string ShownName(const std::string& name);

// Reported as "tarv: <what()>" with exit status 1: the work failed, for a
// file (and its reason) or as a whole.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
    Failure(const std::string& name, const std::string& reason) : std::runtime_error(ShownName(name) + ": " + reason)
    {
    }
};

// A failure because the system refused access (permissions, a read-only
// file system): one a different place or user would not meet.
struct AccessDenied : Failure {
    using Failure::Failure;
};

// The reader of the output went away: the program ends without a message.
struct BrokenPipe {};

} // namespace tarv::tool
