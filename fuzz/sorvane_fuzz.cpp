// Arbitrary mode, key and text through Sorvane, with any of the kernels the
// processor supports, checked against the rules every result obeys and
// against the plain reference pass, then taken back through the opposite
// pass.
//
// Input: a flags byte (bits 0-1: 0 "#ENCRYPT", 1 "#DECRYPT", 2-3 a mode
// string taken from the input; bit 2: the key "#DEFAULT"; bit 3: pass a
// length of 0 or less; bits 4-7: which supported kernel runs), then a length byte and that many bytes of mode
// string (when taken from the input), a length byte and that many bytes of
// key (unless "#DEFAULT"), and the rest is the text.
#include "require.hpp"
#include "support/exact_bytes.hpp"
#include "support/files.hpp"
#include "support/reference.hpp"

#include "cipher/alphabet.hpp"
#include "cipher/dispatch.hpp"
#include "cipher/kernel.hpp"
#include "tarv.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#include <unistd.h>
#endif

namespace tarv::fuzz {
namespace {

namespace fs = std::filesystem;

constexpr char DefaultDigits[] = "73914682557391468255739146825573";

// A protected key file for "#DEFAULT", named by TARV_DEFAULT_KEY_FILE for
// the life of the process.
class ProvisionedDefaultKey {
public:
    ProvisionedDefaultKey()
    {
#ifdef _WIN32
        const std::string process = std::to_string(GetCurrentProcessId());
#else
        const std::string process = std::to_string(getpid());
#endif
        folder_ = fs::temp_directory_path() / ("tarv-fuzz-" + process);
        fs::create_directories(folder_);
        const fs::path file = folder_ / "default.key";
        test::WriteWithPermissions(file, std::string(DefaultDigits) + "\n", fs::perms::owner_read | fs::perms::owner_write);
#ifdef _WIN32
        SetEnvironmentVariableW(L"TARV_DEFAULT_KEY_FILE", file.c_str());
#else
        setenv("TARV_DEFAULT_KEY_FILE", file.c_str(), 1);
#endif
    }
    ProvisionedDefaultKey(const ProvisionedDefaultKey&) = delete;
    ProvisionedDefaultKey& operator=(const ProvisionedDefaultKey&) = delete;
    ~ProvisionedDefaultKey()
    {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

private:
    fs::path folder_;
};

int IndexIn(const unsigned char* row, unsigned char byte)
{
    for (int s = 0; s < SymbolCount; ++s)
        if (row[s] == byte)
            return s;
    return -1;
}

bool IsLower(unsigned char byte)
{
    return byte >= 'a' && byte <= 'z';
}

using test::ExactBytes;

// The rows of the key positions as Sorvane loads them: the first 32
// characters of the string (which ends at its first NUL), no row past them.
KeyRows Load(const std::string& key)
{
    return RowsOf(key == "#DEFAULT" ? std::string_view(DefaultDigits) : std::string_view(key));
}

int Row(const KeyRows& rows, std::size_t index)
{
    return rows.Row[index % KeyLength];
}

std::int32_t Call(char* text, std::size_t n, const char* mode, const std::string& key)
{
    return Sorvane(text, static_cast<std::int32_t>(n), mode, key.c_str());
}

void RequireSameAsReference(Direction direction, const unsigned char* in, const ExactBytes& out, const KeyRows& rows)
{
    Require(out.str() == test::Reference(direction, in, out.size(), rows), "result differs from the reference pass");
}

void RequireEnciphered(unsigned char before, unsigned char after, int row, std::size_t i)
{
    const int symbol = IndexIn(PlainRow, FoldUpper(before));
    const bool substitutes = row != 0 && symbol >= 0;
    Require(symbol >= 0 || after == before, "a non-symbol changed", i);
    Require(substitutes == (after != before), "a byte changed that was not substituted, or kept its value when substituted", i);
    Require(!substitutes || after == CipherRow(row)[symbol], "wrong cipher symbol", i);
    Require(!IsLower(after) || row == 0, "lower case at a substituting position", i);
}

// Deciphering cipher text gives the upper-case form of the plain text.
unsigned char DecipheredBack(unsigned char plain, int row)
{
    const bool substitutes = row != 0 && IndexIn(PlainRow, FoldUpper(plain)) >= 0;
    return substitutes ? FoldUpper(plain) : plain;
}

void RequireDeciphered(unsigned char before, unsigned char after, int row, std::size_t i)
{
    const int symbol = row != 0 ? IndexIn(CipherRow(row), before) : -1;
    Require(symbol >= 0 || after == before, "a byte that is not substituted changed", i);
    Require(symbol < 0 || after == PlainRow[symbol], "wrong plain symbol", i);
    Require(!IsLower(before) || after == before, "deciphering changed a lower-case letter", i);
}

// Enciphering gives every byte back, except that a lower-case letter left
// alone at a substituting position is now enciphered.
unsigned char EncipheredBack(unsigned char cipher, int row)
{
    return IsLower(cipher) && row != 0 ? CipherRow(row)[IndexIn(PlainRow, FoldUpper(cipher))] : cipher;
}

// One mode, its rules for every byte, and the opposite mode that takes the
// result back.
struct Rules {
    Direction Pass;
    const char* Mode;
    const char* ModeFailed;
    void (*RequireByte)(unsigned char before, unsigned char after, int row, std::size_t i);
    const char* Opposite;
    const char* OppositeFailed;
    unsigned char (*Back)(unsigned char in, int row);
    const char* BackRule;
};

constexpr Rules EncipherRules = {Direction::Encipher, "#ENCRYPT", "#ENCRYPT did not return 0", RequireEnciphered,
                                 "#DECRYPT", "#DECRYPT did not return 0", DecipheredBack,
                                 "round trip is not the upper-case form"};
constexpr Rules DecipherRules = {Direction::Decipher, "#DECRYPT", "#DECRYPT did not return 0", RequireDeciphered,
                                 "#ENCRYPT", "#ENCRYPT did not return 0", EncipheredBack,
                                 "round trip did not give the cipher text back"};

void Check(const Rules& rules, const unsigned char* in, std::size_t n, const std::string& key)
{
    const KeyRows rows = Load(key);
    const ExactBytes text(in, n);
    Require(Call(text.chars(), n, rules.Mode, key) == TARV_OK, rules.ModeFailed);
    for (std::size_t i = 0; i < n; ++i)
        rules.RequireByte(in[i], text.data()[i], Row(rows, i), i);
    RequireSameAsReference(rules.Pass, in, text, rows);

    Require(Call(text.chars(), n, rules.Opposite, key) == TARV_OK, rules.OppositeFailed);
    for (std::size_t i = 0; i < n; ++i)
        Require(text.data()[i] == rules.Back(in[i], Row(rows, i)), rules.BackRule, i);
}

std::string StringFrom(Reader& reader)
{
    std::size_t taken = 0;
    const unsigned char* bytes = reader.Take(reader.Byte() % 48, taken);
    // As a C string: it ends at its first NUL.
    return std::string(bytes, std::find(bytes, bytes + taken, 0));
}

} // namespace
} // namespace tarv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tarv::fuzz;
    static const ProvisionedDefaultKey defaultKey;

    Reader reader(data, size);
    const unsigned char flags = reader.Byte();
    const auto kernels = tarv::SupportedKernels();
    Require(tarv::ForceKernel(kernels[(flags >> 4) % kernels.size()]->Name), "a supported kernel cannot be forced");
    const std::string mode = (flags & 3) == 0 ? "#ENCRYPT" : (flags & 3) == 1 ? "#DECRYPT" : StringFrom(reader);
    const std::string key = (flags & 4) != 0 ? "#DEFAULT" : StringFrom(reader);
    std::size_t n = 0;
    const unsigned char* text = reader.Rest(n);

    if ((flags & 8) != 0) {
        // A length of 0 or less processes nothing, whatever the mode.
        const ExactBytes buffer(text, n);
        const std::int32_t length = -static_cast<std::int32_t>(n);
        const std::int32_t result = Sorvane(buffer.chars(), length, mode.c_str(), key.c_str());
        const bool known = mode == "#ENCRYPT" || mode == "#DECRYPT";
        Require(result == (known ? TARV_OK : TARV_UNKNOWN_MODE), "wrong result for a length of 0 or less");
        Require(std::memcmp(buffer.data(), text, n) == 0, "a length of 0 or less changed the buffer");
    } else if (mode == "#ENCRYPT") {
        Check(EncipherRules, text, n, key);
    } else if (mode == "#DECRYPT") {
        Check(DecipherRules, text, n, key);
    } else {
        const ExactBytes buffer(text, n);
        Require(Call(buffer.chars(), n, mode.c_str(), key) == TARV_UNKNOWN_MODE, "an unknown mode did not return 1");
        Require(std::memcmp(buffer.data(), text, n) == 0, "an unknown mode changed the buffer");
    }
    return 0;
}
