#include "support/pages.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tarv::test {

namespace {
// By Pages::Access.
#ifdef _WIN32
constexpr DWORD Protections[] = {PAGE_NOACCESS, PAGE_READONLY, PAGE_READWRITE};
#else
constexpr int Protections[] = {PROT_NONE, PROT_READ, PROT_READ | PROT_WRITE};
#endif
} // namespace

std::size_t Pages::Size()
{
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

Pages::Pages(std::size_t count) : count_(count)
{
#ifdef _WIN32
    base_ = static_cast<unsigned char*>(VirtualAlloc(nullptr, count * Size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    EXPECT_NE(base_, nullptr);
#else
    void* mapped = mmap(nullptr, count * Size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(mapped, MAP_FAILED);
    base_ = static_cast<unsigned char*>(mapped);
#endif
}

Pages::~Pages()
{
#ifdef _WIN32
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, count_ * Size());
#endif
}

void Pages::Protect(std::size_t index, Access access) const
{
    const auto protection = Protections[static_cast<int>(access)];
#ifdef _WIN32
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(Page(index), Size(), protection, &old));
#else
    ASSERT_EQ(mprotect(Page(index), Size(), protection), 0);
#endif
}

GuardedPages::GuardedPages(std::size_t usable) : pages_(usable + 2), usable_(usable)
{
    pages_.MakeInaccessible(0);
    pages_.MakeInaccessible(usable + 1);
}

void GuardedPages::MakeReadOnly() const
{
    for (std::size_t i = 1; i <= usable_; ++i)
        pages_.MakeReadOnly(i);
}

void GuardedPages::MakeWritable() const
{
    for (std::size_t i = 1; i <= usable_; ++i)
        pages_.MakeWritable(i);
}

} // namespace tarv::test
