/*
 * Maps one block of pages, takes all access away from its first and last page, and switches the
 * protection of the usable pages in between. Map, Unmap and Protect cover the Windows and POSIX
 * calls, so GuardedPages reads the same on both. A failed mapping or protection change ends in a
 * std::runtime_error from Require.
 */
#include "robustness/guarded_pages.hpp"

#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tarv::test {

namespace {
#ifdef _WIN32
std::size_t QueryPageSize()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

void* Map(std::size_t size)
{
    return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void Unmap(void* start, std::size_t)
{
    // MEM_RELEASE frees the whole reservation and demands a size of 0, so the size parameter goes
    // unused here.
    VirtualFree(start, 0, MEM_RELEASE);
}

enum class Access : DWORD { None = PAGE_NOACCESS, Read = PAGE_READONLY, ReadWrite = PAGE_READWRITE };

bool Protect(void* start, std::size_t size, Access access)
{
    DWORD previous;
    return VirtualProtect(start, size, static_cast<DWORD>(access), &previous) != 0;
}
#else
std::size_t QueryPageSize()
{
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

void* Map(std::size_t size)
{
    void* start = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // MAP_FAILED is not null, so it is translated to let the constructor test for null on both
    // systems.
    return start == MAP_FAILED ? nullptr : start;
}

void Unmap(void* start, std::size_t size)
{
    munmap(start, size);
}

enum class Access : int { None = PROT_NONE, Read = PROT_READ, ReadWrite = PROT_READ | PROT_WRITE };

bool Protect(void* start, std::size_t size, Access access)
{
    return mprotect(start, size, static_cast<int>(access)) == 0;
}
#endif

void Require(bool done, const char* what)
{
    if (!done)
        throw std::runtime_error(what);
}
} // namespace

std::size_t SystemPageSize()
{
    static const std::size_t size = QueryPageSize();
    return size;
}

GuardedPages::GuardedPages(std::size_t usableBytes) : page_(SystemPageSize())
{
    // Rounds up to whole pages: with 4096-byte pages, 1 byte gives 4096, 4097 give 8192 and 0
    // gives none.
    usable_ = (usableBytes + page_ - 1) / page_ * page_;
    mapping_ = static_cast<unsigned char*>(Map(usable_ + 2 * page_));
    Require(mapping_ != nullptr, "cannot map guarded pages");
    begin_ = mapping_ + page_;
    // End() is computed from begin_ and usable_, so both must be set by now.
    Require(Protect(mapping_, page_, Access::None) && Protect(End(), page_, Access::None),
            "cannot protect the guard pages");
}

GuardedPages::~GuardedPages()
{
    Unmap(mapping_, usable_ + 2 * page_);
}

void GuardedPages::MakeReadOnly(unsigned char* from, unsigned char* to)
{
    Require(Protect(from, static_cast<std::size_t>(to - from), Access::Read), "cannot make pages read-only");
}

// Covers the whole usable range, so it also undoes a MakeReadOnly of only some pages.
void GuardedPages::MakeWritable()
{
    Require(Protect(begin_, usable_, Access::ReadWrite), "cannot make pages writable");
}

} // namespace tarv::test
