#include "file.hpp"

#include <algorithm>
#include <cstdio>

namespace tarv::tool {

std::string ShownName(const std::string& name)
{
    const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; };
    if (std::none_of(name.begin(), name.end(), control))
        return name;
    std::string shown = "\"";
    for (const char c : name) {
        switch (c) {
        case '\n': shown += "\\n"; break;
        case '\r': shown += "\\r"; break;
        case '\t': shown += "\\t"; break;
        case '"': shown += "\\\""; break;
        case '\\': shown += "\\\\"; break;
        default:
            if (control(c)) {
                char escape[5];
                std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(c));
                shown += escape;
            } else {
                shown += c;
            }
        }
    }
    return shown + "\"";
}

} // namespace tarv::tool
