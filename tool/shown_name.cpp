#include "failure.hpp"

#include <cstdint>
#include <cstdio>

namespace tarv::tool {

namespace {
// The length of the well-formed UTF-8 sequence at text[at], its code point
// in point; 0 when the bytes there are none (a stray continuation byte, an
// overlong form, a surrogate, a cut-off sequence).
std::size_t Utf8Sequence(const std::string& text, std::size_t at, std::uint32_t& point)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    const std::size_t length = lead >= 0xf0 && lead <= 0xf4 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc2 ? 2 : 0;
    if (length == 0 || lead > 0xf4 || at + length > text.size())
        return 0;
    point = lead & (0x7f >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80)
            return 0;
        point = point << 6 | (byte(at + i) & 0x3f);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < least[length] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff))
        return 0;
    return length;
}

// Characters that a terminal obeys rather than shows, or that reorder or
// break the text around them: C1 controls, the bidirectional embeddings,
// overrides, isolates and marks, and the line and paragraph separators.
bool IsInvisibleControl(std::uint32_t point)
{
    return (point >= 0x80 && point <= 0x9f) || (point >= 0x202a && point <= 0x202e) ||
           (point >= 0x2066 && point <= 0x2069) || point == 0x200e || point == 0x200f || point == 0x061c ||
           point == 0x2028 || point == 0x2029;
}

bool IsAsciiControl(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

// name as it stands between the quotes, and whether it needs them.
std::string Escaped(const std::string& name, bool& needsQuotes)
{
    needsQuotes = false;
    std::string shown;
    char escape[11];
    for (std::size_t at = 0; at < name.size();) {
        const auto c = static_cast<unsigned char>(name[at]);
        if (c < 0x80) {
            switch (c) {
            case '\n': shown += "\\n"; break;
            case '\r': shown += "\\r"; break;
            case '\t': shown += "\\t"; break;
            case '"': shown += "\\\""; break;
            case '\\': shown += "\\\\"; break;
            default:
                if (IsAsciiControl(c)) {
                    std::snprintf(escape, sizeof escape, "\\x%02x", c);
                    shown += escape;
                } else {
                    shown += static_cast<char>(c);
                }
            }
            needsQuotes = needsQuotes || IsAsciiControl(c);
            ++at;
            continue;
        }
        std::uint32_t point = 0;
        const std::size_t length = Utf8Sequence(name, at, point);
        if (length == 0) {
            // A byte of no character, which a terminal may take for a C1
            // control of its own.
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            shown += escape;
            needsQuotes = true;
            ++at;
        } else if (IsInvisibleControl(point)) {
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(point));
            shown += escape;
            needsQuotes = true;
            at += length;
        } else {
            shown.append(name, at, length);
            at += length;
        }
    }
    return shown;
}
} // namespace

std::string ShownName(const std::string& name)
{
    bool needsQuotes;
    std::string shown = Escaped(name, needsQuotes);
    return needsQuotes ? "\"" + shown + "\"" : name;
}

} // namespace tarv::tool
