// Sets TARV_DEFAULT_KEY_FILE (or any variable) for the life of a scope, in
// the process environment that the library reads.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tarv::test {

void SetVariable(const char* name, const std::filesystem::path& value);
void UnsetVariable(const char* name);

class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::filesystem::path& value);
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable();

private:
    const char* name_;
    std::optional<std::filesystem::path> previous_;
};

} // namespace tarv::test
