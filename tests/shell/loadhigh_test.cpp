// LOADHIGH and LOADFIX where the cases cannot look: the strategy, the UMB
// link and the context's set-aside as they were after every way out, no
// block left held, and the chains the region walk refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/core/dispatch.h"
#include "shell/messages/catalogue.h"
#include "shell_fixture.h"

namespace {

namespace fs = std::filesystem;
using shell_test::shell_machine;

// Reads a DOS program byte for byte, ready for put_file. A file that cannot be opened gives an
// empty string and no error here.
std::string dos_program(const std::string& name) {
    std::ifstream in(fs::path(BRANNIX_DOS_PROGRAMS_DIR) / name, std::ios::binary);
    std::stringstream image;
    image << in.rdbuf();
    return image.str();
}

// Free paragraphs of the whole chain, upper memory included.
uint32_t free_paragraphs(platform::memory& m) {
    // With the link off the chain ends below upper memory, so it is switched on for the walk and
    // put back afterwards; otherwise measuring would disturb the very state under test.
    const bool linked = m.get_umb_link();
    m.set_umb_link(true);
    uint32_t total = 0;
    uint16_t mcb = m.first_mcb();
    for (;;) {
        const uint8_t signature = m.read8(mcb, platform::mcb_offset::signature);
        // Any other signature ends the walk, so a broken chain gives the sum up to the break
        // instead of running on through memory.
        if (signature != 'M' && signature != 'Z') break;
        // Owner 0 marks a free block. The extra 1 counts its MCB, so the total stays the same when
        // free blocks are split or joined: 10 and 5 give 11 + 6 = 17, and joined they are one
        // block of 16, again 17.
        if (m.read16(mcb, platform::mcb_offset::owner) == 0)
            total += m.read16(mcb, platform::mcb_offset::size) + 1u;
        if (signature == 'Z') break;
        mcb = uint16_t(mcb + 1 + m.read16(mcb, platform::mcb_offset::size));
    }
    m.set_umb_link(linked);
    return total;
}

// One command line and its expected texts. The output only has to begin with out, while the error
// text must equal err in full.
struct attempt {
    const char* line;
    const char* out;  // what the program or the command says on standard output
    const char* err;
};

TEST(loadhigh, every_way_out_puts_strategy_link_and_context_set_aside_back) {
    // /s without /l is a syntax error, and LOADFIX takes no /l at all. An unknown region is
    // different: it is reported and ignored, and the program still starts.
    const attempt attempts[] = {
        {"lh memrep", "PSP=C806", ""},
        {"lh /l:1,20000 /s memrep", "PSP=C806", ""},
        {"lh /l:0 memrep", "PSP=", ""},
        {"loadfix memrep", "PSP=", ""},
        {"lh /s memrep", "", "Błąd składni.\n"},
        {"lh /l:1;x memrep", "", "Błąd składni.\n"},
        {"lh /l:9 memrep", "Niedozwolony region pamięci 9 - ignorowany.\nPSP=", ""},
        {"lh /z memrep", "", "Niepoprawny parametr. - /z\n"},
        {"loadfix /l:1 memrep", "", "Niepoprawny parametr. - /l\n"},
        {"lh nothere", "", "Pliku nie odnaleziono.\n"},
        // A start DOS refuses: reported with its code, ERRORLEVEL set.
        {"lh hostile.exe", "", "Nieznany błąd 11.\n"},
    };
    for (const auto& a : attempts) {
        shell_machine m;
        m.put_file("MEMREP.EXE", dos_program("MEMREP.EXE"));
        m.put_file("HOSTILE.EXE", dos_program("HOSTILE.EXE"));
        auto& sh = m.loaded();
        shell::load_catalogue(sh);
        platform::memory& mem = sh.mem();
        // Both values differ from what a loaded shell has, which is first fit and the link off.
        // Code that merely reset the defaults would fail here.
        mem.set_strategy(platform::strategy::best_fit);
        mem.set_umb_link(true);
        // Measured after the catalogue is loaded, so memory taken by the set-up does not count as
        // a block left held.
        const uint32_t free_before = free_paragraphs(mem);
        shell::process_input(sh, 1, std::string(a.line));
        EXPECT_EQ(mem.get_strategy(), platform::strategy::best_fit) << a.line;
        EXPECT_TRUE(mem.get_umb_link()) << a.line;
        EXPECT_EQ(sh.release_context_on_exec, 1) << a.line;
        EXPECT_EQ(free_paragraphs(mem), free_before) << a.line;
        EXPECT_TRUE(m.out().starts_with(a.out)) << a.line << ": " << m.out();
        EXPECT_EQ(m.err(), a.err) << a.line;
    }
}

TEST(loadhigh, host_programs_start_the_same_way) {
    shell_machine m;
    // A host script under a DOS name. It appends its first argument, so every start leaves a line
    // in said.txt, and its exit code 4 has to arrive as ERRORLEVEL. It needs the execute
    // permission set below.
    m.put_file("SHOW.COM", "#!/bin/sh\necho \"[$1]\" >> said.txt\nexit 4\n");
    fs::permissions(m.host("SHOW.COM"), fs::perms::owner_all);
    auto& sh = m.loaded();
    for (const char* line : {"lh show one", "lh /l:1,20000 /s show two", "loadfix show three"}) {
        // Cleared for each line, so that a 4 cannot be left over from the start before.
        sh.errorlevel = 0;
        shell::process_input(sh, 1, std::string(line));
        EXPECT_EQ(sh.errorlevel, 4) << line;
        EXPECT_EQ(m.err(), "") << line;
        EXPECT_FALSE(sh.mem().get_umb_link()) << line;
        EXPECT_EQ(sh.mem().get_strategy(), platform::strategy::first_fit) << line;
    }
    std::ifstream said(m.host("said.txt"));
    std::stringstream text;
    text << said.rdbuf();
    EXPECT_EQ(text.str(), "[one]\n[two]\n[three]\n");
}

TEST(loadhigh, the_link_off_stays_off) {
    shell_machine m;
    m.put_file("MEMREP.EXE", dos_program("MEMREP.EXE"));
    auto& sh = m.loaded();
    // Region 2 lies in upper memory, so the program can be placed at DC06 only with the link on
    // for a while; afterwards it must be off again.
    shell::process_input(sh, 1, std::string("lh /l:2 memrep"));
    EXPECT_NE(m.out().find("PSP=DC06"), std::string::npos) << m.out();
    EXPECT_FALSE(sh.mem().get_umb_link());
    EXPECT_EQ(sh.mem().get_strategy(), platform::strategy::first_fit);
}

TEST(loadhigh, a_broken_chain_is_reported_before_anything_starts) {
    shell_machine m;
    m.put_file("MEMREP.EXE", dos_program("MEMREP.EXE"));
    auto& sh = m.loaded();
    shell::load_catalogue(sh);
    platform::memory& mem = sh.mem();
    // The DOS block between the two runs of upper memory, overwritten.
    constexpr uint16_t between_runs = 0xD800;
    // Makes sure that a block really begins at this paragraph before its signature is destroyed.
    ASSERT_EQ(mem.read8(between_runs, 0), 'M');
    mem.write8(between_runs, 0, 'X');
    for (const char* line : {"lh memrep", "loadfix memrep"}) {
        m.clear_output();
        shell::process_input(sh, 1, std::string(line));
        EXPECT_EQ(m.out(), "") << line;
        EXPECT_EQ(m.err(), "Łańcush MCB uszkodzony, lub system niekompatybilny z MS-DOS.\n")
            << line;
        EXPECT_FALSE(mem.get_umb_link()) << line;
    }
}

TEST(loadhigh, more_regions_than_the_table_holds_is_out_of_memory) {
    shell_machine m;
    m.put_file("MEMREP.EXE", dos_program("MEMREP.EXE"));
    auto& sh = m.loaded();
    shell::load_catalogue(sh);
    platform::memory& mem = sh.mem();
    // The first run of upper memory cut into 70 runs of its own, each a
    // free block and a DOS system block, as a memory manager might leave
    // them around many ROM holes.
    uint16_t at = platform::memory::upper_start;
    // Each round lays down two blocks of 0x10 paragraphs with an MCB each, 2 * 0x11 = 0x22
    // paragraphs. 70 rounds take 0x94C.
    for (int n = 0; n < 70; ++n) {
        mem.write8(at, 0, 'M');
        mem.write16(at, 1, 0);
        mem.write16(at, 3, 0x10);
        at = uint16_t(at + 0x11);
        mem.write8(at, 0, 'M');
        mem.write16(at, 1, platform::mcb_owner_dos);
        mem.write16(at, 3, 0x10);
        mem.set_block_name(uint16_t(at + 1), "SC");
        at = uint16_t(at + 0x11);
    }
    mem.write8(at, 0, 'M');
    mem.write16(at, 1, 0);
    // The last free block reaches exactly to the DOS block at D800, less one paragraph for its own
    // MCB, so the chain goes on unbroken and only the number of regions is at fault.
    mem.write16(at, 3, uint16_t(0xD800 - at - 1));
    shell::process_input(sh, 1, std::string("lh memrep"));
    EXPECT_EQ(m.out(), "");
    EXPECT_EQ(m.err(), "Błąd: Brak pamięci.\n");
    EXPECT_FALSE(mem.get_umb_link());
}

}  // namespace
