// Byte-exact check of the in-place promise: hardware write watchpoints on
// bytes that stay count every store that touches them, even one that writes
// back the value already there; every kernel under every store plan, on
// short texts, texts of a few groups and texts of several chunks. Linux
// only; skipped where the system does not let a process watch its own
// memory, and for the native AVX-512 kernel (see the test).
#include "kernels/kernel_plans.hpp"
#include "support/reference.hpp"
#include "support/texts.hpp"

#include "cipher/dispatch.hpp"

#include <gtest/gtest.h>

#include <linux/hw_breakpoint.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tarv {
namespace {

// Counts the stores of this thread that touch one byte.
class WriteWatch {
public:
    explicit WriteWatch(const unsigned char* byte)
    {
        perf_event_attr attr{};
        attr.type = PERF_TYPE_BREAKPOINT;
        attr.size = sizeof attr;
        attr.bp_type = HW_BREAKPOINT_W;
        attr.bp_addr = reinterpret_cast<std::uintptr_t>(byte);
        attr.bp_len = HW_BREAKPOINT_LEN_1;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    WriteWatch(const WriteWatch&) = delete;
    WriteWatch& operator=(const WriteWatch&) = delete;
    ~WriteWatch()
    {
        if (fd_ >= 0)
            close(fd_);
    }

    bool Works() const { return fd_ >= 0; }

    long long Count() const
    {
        long long count = -1;
        if (read(fd_, &count, sizeof count) != sizeof count)
            return -1;
        return count;
    }

private:
    int fd_ = -1;
};

// x86 has four debug registers: one watches a byte that changes, so that a
// watch that sees nothing cannot pass unnoticed, three watch bytes that stay.
constexpr int StayingWatches = 3;

class WatchedKernel : public test::KernelPlanTest {};

TEST_P(WatchedKernel, InPlaceStoresTouchOnlyChangedBytes)
{
    {
        const unsigned char probe = 0;
        if (!WriteWatch(&probe).Works())
            GTEST_SKIP() << "this system gives no hardware write watchpoints";
    }
    const Kernel& kernel = this->kernel();
    // A watchpoint reports every store whose address range covers the byte,
    // also a byte-masked store whose mask leaves it out, which the processor
    // neither writes nor checks for access. The AVX-512 kernel's masks are
    // watched in its portable build, and checked natively on read-only pages.
    if ((kernel.Needs & Avx512) != 0)
        GTEST_SKIP() << "byte-masked stores: a watchpoint sees their masked-off bytes";
    std::mt19937 random(21);
    std::string key = "73915286473915286437281946519372";
    key[9] = '0'; // a pass-through position
    const KeyRows rows = RowsOf(key);
    for (int run = 0; run < 400; ++run) {
        const std::size_t n = run % 3 == 0 ? 3 + random() % 125 : run % 3 == 1 ? 600 + random() % 600 : 9000 + random() % 9000;
        const auto input = test::MakeText<std::vector<unsigned char>>(
            random, n, run % 4 == 0 ? test::TextKind::Random : test::TextKind::Prose);
        for (const Direction d : Directions) {
            const std::string expected = test::Reference(d, input.data(), n, rows);

            // Staying bytes next to changed ones, where a store too wide
            // would land first.
            std::vector<std::size_t> staying;
            std::vector<std::size_t> changing;
            for (std::size_t i = 1; i + 1 < n; ++i) {
                if (static_cast<unsigned char>(expected[i]) != input[i])
                    changing.push_back(i);
                else if (static_cast<unsigned char>(expected[i - 1]) != input[i - 1] ||
                         static_cast<unsigned char>(expected[i + 1]) != input[i + 1])
                    staying.push_back(i);
            }
            if (changing.empty() || staying.size() < StayingWatches)
                continue;

            std::vector<unsigned char> text = input;
            std::vector<std::size_t> watched;
            std::vector<std::unique_ptr<WriteWatch>> watches;
            for (int w = 0; w < StayingWatches; ++w) {
                watched.push_back(staying[random() % staying.size()]);
                watches.push_back(std::make_unique<WriteWatch>(text.data() + watched.back()));
            }
            const std::size_t changed = changing[random() % changing.size()];
            const WriteWatch control(text.data() + changed);
            ASSERT_TRUE(control.Works());

            kernel.InPlace[static_cast<int>(d)](text.data(), n, rows);

            ASSERT_EQ(std::string(text.begin(), text.end()), expected);
            ASSERT_GE(control.Count(), 1) << "the watch on changed byte " << changed << " saw no store";
            for (int w = 0; w < StayingWatches; ++w) {
                ASSERT_TRUE(watches[w]->Works());
                EXPECT_EQ(watches[w]->Count(), 0)
                    << "byte " << watched[w] << " of " << n << " stays but was stored to (run " << run << ")";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, WatchedKernel, testing::ValuesIn(test::EveryKernelPlan()), test::KernelPlanName);

} // namespace
} // namespace tarv
