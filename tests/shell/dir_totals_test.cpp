// The free-space figure of DIR's last line: mebibytes from 2 GB up, bytes
// below.
#include "shell/commands/dir/dir_totals.h"

#include <gtest/gtest.h>

namespace {

struct extended_case {
    uint32_t sectors_per_cluster, bytes_per_sector, free_clusters;
    std::optional<uint32_t> mebibytes;
};

void PrintTo(const extended_case& c, std::ostream* os) {
    *os << c.sectors_per_cluster << "x" << c.bytes_per_sector << "x" << c.free_clusters;
}

const extended_case extended_cases[] = {
    // 4 KB clusters: 2 GB is 524,288 of them.
    {8, 512, 524288, 2048},
    {8, 512, 524287, std::nullopt},
    {8, 512, 20000000, 78125},  // 81,920,000,000 bytes
    // An odd cluster size halves the cluster count instead.
    {3, 512, 4000000, 5859},
    {1, 1, 0xFFFFFFFFu, 4095},
    {0, 512, 1000000, std::nullopt},
    {8, 0, 1000000, std::nullopt},
};

class free_mebibytes : public testing::TestWithParam<extended_case> {};

TEST_P(free_mebibytes, from_the_extended_call) {
    const extended_case& c = GetParam();
    platform::extended_disk_space s;
    s.sectors_per_cluster = c.sectors_per_cluster;
    s.bytes_per_sector = c.bytes_per_sector;
    s.free_clusters = c.free_clusters;
    EXPECT_EQ(shell::free_mebibytes(s), c.mebibytes);
}

INSTANTIATE_TEST_SUITE_P(cases, free_mebibytes, testing::ValuesIn(extended_cases));

TEST(free_bytes, is_the_product_of_the_plain_call) {
    platform::disk_space s;
    s.sectors_per_cluster = 64;
    s.bytes_per_sector = 512;
    s.free_clusters = 65535;
    EXPECT_EQ(shell::free_bytes(s), 2147450880u);
    s.sectors_per_cluster = 4;
    s.free_clusters = 3;
    EXPECT_EQ(shell::free_bytes(s), 6144u);
}

}  // namespace
