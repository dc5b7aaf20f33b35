// The alphabet: the constant rows and the per-byte rules that every pass,
// reference or fast, is built from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarv {

inline constexpr int SymbolCount = 37;
inline constexpr int CipherRowCount = 9;
inline constexpr int RowCount = CipherRowCount + 1;
inline constexpr int KeyLength = 32;

namespace detail {
// Rows are spelled as strings for legibility and packed without terminators.
inline constexpr std::string_view RowText[RowCount] = {
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ ",
    "N789BYKAIRHGX3FM5LDZ6QPUJT 4OCES0V1W2",
    "IKCGOYPF3 W95U8NM6XQTDH71Z0BEAS24RVJL",
    "J6G0UP94X DCZLTM31EV5QF82AHSIOWN7RKYB",
    "SOAZC8QTFMHX74IUK9RD60V5NB Y1GLJ32PEW",
    "1M6TVWJSBPQU 70A3C9FENG8YO24LXKRHIZD5",
    "DOW26LEUMH XT1ZBPS8Q3F4VK5YAICR7N0GJ9",
    "M4ZX6O2C05 T8FYVEPWLUDQBKRHS7GN93AI1J",
    "WB398VLPNAHTMGZS21DRXQ70 KEFIY5JCU4O6",
    "9BMS37 QD4KGETXH8J5L2ZVYFUAN10WC6ROPI",
};

constexpr std::array<unsigned char, RowCount * SymbolCount> PackRows()
{
    std::array<unsigned char, RowCount * SymbolCount> table{};
    for (int row = 0; row < RowCount; ++row)
        for (int s = 0; s < SymbolCount; ++s)
            table[row * SymbolCount + s] = static_cast<unsigned char>(RowText[row][s]);
    return table;
}
} // namespace detail

// Ten rows of 37 symbols, 370 bytes with no terminators: row 0 is PlainRow,
// rows 1 to 9 the CipherRows. Every CipherRow is a permutation of PlainRow
// with no symbol left in its own place, so a substituted byte always changes
// value; the in-place passes rely on that to recognise what they must write.
inline constexpr std::array<unsigned char, RowCount * SymbolCount> AlphabetTable =
    detail::PackRows();

inline constexpr const unsigned char* PlainRow = AlphabetTable.data();

constexpr const unsigned char* CipherRow(int n)
{
    return AlphabetTable.data() + n * SymbolCount;
}

// Row number 1 to 9 for a key character "1" to "9"; 0 (no row) otherwise.
constexpr int SelectRow(unsigned char keyChar)
{
    return keyChar >= '1' && keyChar <= '9' ? keyChar - '0' : 0;
}

// ASCII only: no locale or code page takes part.
constexpr unsigned char FoldUpper(unsigned char byte)
{
    return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - ('a' - 'A')) : byte;
}

} // namespace tarv
