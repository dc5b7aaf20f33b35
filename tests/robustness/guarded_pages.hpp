// Memory whose neighbours cannot be touched: a run of usable pages between
// two pages that fault on any access, and a switch that makes the usable
// pages read-only. A pass that reads or writes one byte outside its text,
// or writes a byte into a read-only page, crashes the test program.
#pragma once

#include <cstddef>

namespace tarv::test {

std::size_t SystemPageSize();

class GuardedPages {
public:
    // At least `usableBytes` of usable memory, rounded up to whole pages.
    explicit GuardedPages(std::size_t usableBytes);
    GuardedPages(const GuardedPages&) = delete;
    GuardedPages& operator=(const GuardedPages&) = delete;
    ~GuardedPages();

    // First usable byte, right after the leading guard page.
    unsigned char* Begin() const { return begin_; }
    // First byte of the trailing guard page.
    unsigned char* End() const { return begin_ + usable_; }

    std::size_t PageSize() const { return page_; }

    void MakeReadOnly() { MakeReadOnly(Begin(), End()); }
    // [from, to) must start and end at page boundaries.
    void MakeReadOnly(unsigned char* from, unsigned char* to);
    void MakeWritable();

private:
    unsigned char* mapping_ = nullptr;
    unsigned char* begin_ = nullptr;
    std::size_t page_ = 0;
    std::size_t usable_ = 0;
};

} // namespace tarv::test
