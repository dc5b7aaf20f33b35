/*
 * Takes a run of whole pages from the system as one block and changes the access of one page at a
 * time, with the Windows calls or their POSIX counterparts. Every page starts readable and
 * writable; the Make methods hand a page's address and the wanted access to Protect, and the
 * destructor gives the whole block back whatever access its pages have by then.
 */
#include "kernels/pages.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tarv::test {

namespace {
#ifdef _WIN32
void Protect(unsigned char* page, DWORD protection)
{
    // VirtualProtect fails without a place to store the former access, so it gets one although
    // nothing reads it.
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(page, Pages::Size(), protection, &old));
}
#else
void Protect(unsigned char* page, int protection)
{
    ASSERT_EQ(mprotect(page, Pages::Size(), protection), 0);
}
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
    // MEM_RELEASE takes size 0 and frees the whole reservation.
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, count_ * Size());
#endif
}

void Pages::MakeReadOnly(std::size_t index) const
{
#ifdef _WIN32
    Protect(Page(index), PAGE_READONLY);
#else
    Protect(Page(index), PROT_READ);
#endif
}

void Pages::MakeWritable(std::size_t index) const
{
#ifdef _WIN32
    Protect(Page(index), PAGE_READWRITE);
#else
    Protect(Page(index), PROT_READ | PROT_WRITE);
#endif
}

void Pages::MakeInaccessible(std::size_t index) const
{
#ifdef _WIN32
    Protect(Page(index), PAGE_NOACCESS);
#else
    Protect(Page(index), PROT_NONE);
#endif
}

} // namespace tarv::test
