// Swapping the shell to XMS where the cases cannot look: what start-up
// sets up, where the shell's image and the program stand in the arena,
// the catalogue fetched from XMS, and the runs that fall back to no swap.
#include "shell/resident/xms_swap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/core/dispatch.h"
#include "shell/core/start_up.h"
#include "shell/messages/catalogue.h"
#include "shell/resident/resident.h"
#include "shell/state/environment.h"
#include "shell_fixture.h"

namespace {

namespace fs = std::filesystem;
using shell_test::machine_options;
using shell_test::shell_machine;

std::string dos_program(const std::string& name) {
    std::ifstream in(fs::path(BRANNIX_DOS_PROGRAMS_DIR) / name, std::ios::binary);
    std::stringstream image;
    image << in.rdbuf();
    return image.str();
}

// A shell past its start-up, before its main loop.
shell::shell_state& started(shell_machine& m) {
    shell::shell_state& sh = m.loaded();
    shell::start_up(sh);
    m.clear_output();
    return sh;
}

// The PSP MEMREP.EXE reported, from its line "PSP=xxxx FREE=n".
uint16_t reported_psp(const std::string& out) {
    const size_t at = out.rfind("PSP=");
    return at == std::string::npos ? 0 : uint16_t(std::stoul(out.substr(at + 4, 4), nullptr, 16));
}

TEST(xms_swap, start_up_makes_swapping_the_default_and_puts_the_catalogue_in_xms) {
    machine_options options;
    options.tail = " /MSG";
    shell_machine m(options);
    auto& sh = started(m);
    EXPECT_TRUE(shell::xms_swap_ready(sh));
    EXPECT_EQ(sh.swap_next, 0);
    EXPECT_EQ(sh.swap_default, 1);
    ASSERT_NE(sh.catalogue_in_xms, 0);
    // /MSG gives way: the catalogue is fetched from XMS when needed.
    EXPECT_EQ(sh.keep_messages, 0);
    // One block for the shell's image and the catalogue.
    const uint32_t kib = (uint32_t(sh.mem().block_size(sh.psp)) + sh.catalogue_in_xms) / 64 + 1;
    EXPECT_EQ(m.machine().xms().query_free().total_kib, 16384 - kib);
    shell::process_input(sh, 1, std::string("?"));
    EXPECT_NE(m.out().find("[XMS swap] [default to swap] [installable"), std::string::npos);
    shell::termination_cleanup(sh);
    EXPECT_EQ(m.machine().xms().query_free().total_kib, 16384u);
}

TEST(xms_swap, without_an_xms_block_swapping_stays_off_for_good) {
    for (uint32_t kib : {0u, 64u}) {
        machine_options options;
        options.xms_kib = kib;
        options.tail = " /SWAP";
        shell_machine m(options);
        auto& sh = started(m);
        EXPECT_FALSE(shell::xms_swap_ready(sh)) << kib;
        EXPECT_EQ(sh.swap_next, 2) << kib;
        EXPECT_EQ(sh.catalogue_in_xms, 0) << kib;
        // CALL /S cannot turn it on, and "?" does not offer it.
        shell::process_input(sh, 1, std::string("call /s rem"));
        EXPECT_EQ(sh.swap_next, 2) << kib;
        shell::process_input(sh, 1, std::string("?"));
        EXPECT_EQ(m.out().find("[default to swap]"), std::string::npos) << kib;
        EXPECT_EQ(m.err(), "") << kib;
    }
}

TEST(xms_swap, the_catalogue_comes_back_from_xms_without_the_executable) {
    shell_machine m;
    auto& sh = started(m);
    shell::unload_catalogue(sh);
    // Nowhere to read it from but XMS.
    sh.shell_location = "C:\\GONE.COM";
    shell::env_set(sh, "COMSPEC", std::string("C:\\GONE.COM"));
    const auto text = shell::message_text(sh, 12);
    ASSERT_TRUE(text);
    EXPECT_EQ(m.machine().con().active_code_page().to_utf8(*text), "Pliku nie odnaleziono.\n");
    EXPECT_NE(sh.catalogue_segment, 0);
    // Last fit, upper memory first, as the catalogue is always placed.
    EXPECT_GT(sh.catalogue_segment, platform::memory::conventional_end);
    EXPECT_EQ(m.out(), "");
}

TEST(xms_swap, the_image_comes_back_elsewhere_while_the_resident_part_stays) {
    shell_machine m;
    m.put_file("MEMREP.EXE", dos_program("MEMREP.EXE"));
    auto& sh = started(m);
    platform::memory& mem = sh.mem();
    const uint16_t before = shell::shell_code_segment(sh);
    EXPECT_EQ(before, sh.psp + 0x10);
    const uint16_t shell_size = mem.block_size(sh.psp);

    shell::process_input(sh, 1, std::string("memrep"));
    // The program stood where the shell's image was, behind the resident part.
    const uint16_t resident = mem.block_size(sh.psp);
    EXPECT_LT(resident, 0xB0);
    const uint16_t program = reported_psp(m.out());
    EXPECT_GT(program, sh.psp + resident);
    EXPECT_LT(program, sh.psp + 0x100) << m.out();
    const uint16_t first = shell::shell_code_segment(sh);
    EXPECT_NE(first, before);
    EXPECT_EQ(mem.block_size(uint16_t(first - 0x10)), shell_size);

    // Swapped in under last fit (as LOADHIGH and LOADFIX start), the image
    // comes back at the top of conventional memory, and the shell goes on
    // from there.
    mem.set_strategy(platform::strategy::last_fit);
    shell::process_input(sh, 1, std::string("memrep"));
    mem.set_strategy(platform::strategy::first_fit);
    const uint16_t top = shell::shell_code_segment(sh);
    EXPECT_GT(top, 0x8000);
    EXPECT_EQ(mem.block_size(uint16_t(top - 0x10)), shell_size);
    EXPECT_EQ(mem.block_size(sh.psp), resident);
    m.clear_output();
    shell::process_input(sh, 1, std::string("memrep"));
    EXPECT_EQ(shell::shell_code_segment(sh), first);
    shell::process_input(sh, 1, std::string("echo still here"));
    EXPECT_NE(m.out().find("still here"), std::string::npos);
}

TEST(xms_swap, an_image_that_cannot_go_out_stays_and_the_program_runs_beside_it) {
    shell_machine m;
    m.put_file("MEMREP.EXE", dos_program("MEMREP.EXE"));
    auto& sh = started(m);
    const uint16_t shell_size = sh.mem().block_size(sh.psp);

    // A path longer than the resident part keeps is started unswapped.
    platform::exec_parameters block;
    block.tail_segment = sh.psp;
    block.tail_offset = platform::psp_offset::tail_length;
    const std::string too_long =
        "C:\\" + std::string(shell::resident_field::path_limit, 'A') + "\\MEMREP.EXE";
    EXPECT_EQ(shell::swap_and_run(sh, too_long, block), platform::dos_error::path_not_found);
    EXPECT_EQ(sh.mem().block_size(sh.psp), shell_size);

    // The XMS block gone from under the shell: the copy out fails.
    const auto record = platform::xms_move_record::read(sh.mem(), sh.psp,
                                                        shell::resident_field::move_record);
    m.machine().xms().free(record.destination_handle);
    m.clear_output();
    shell::process_input(sh, 1, std::string("memrep"));
    EXPECT_GT(reported_psp(m.out()), sh.psp + shell_size) << m.out();
    EXPECT_EQ(sh.mem().block_size(sh.psp), shell_size);
    EXPECT_EQ(m.err(), "");
}

}  // namespace
