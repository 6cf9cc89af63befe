// DOS programs on the machine's CPU: what the loader refuses in a program
// file, and what a run leaves behind (the arena and the vector table as
// before), Ctrl-C stopping a program that never calls DOS, and the
// documented failure of a service the machine does not provide.
#include "platform/dos_program.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <fstream>
#include <vector>

#include "platform/machine.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> built_program(const std::string& name) {
    std::ifstream in(fs::path(BRANNIX_DOS_PROGRAMS_DIR) / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A 32-byte MZ header with the fields that matter here, and `image` behind it.
std::vector<uint8_t> mz(uint16_t last_page, uint16_t pages, uint16_t relocations,
                        uint16_t header_paragraphs, uint16_t table, uint16_t overlay = 0,
                        size_t image = 64) {
    // Fields not set below stay zero, among them CS, IP and the minimum extra memory.
    std::vector<uint8_t> f(32 + image, 0);
    auto put = [&](size_t at, uint16_t v) {
        f[at] = uint8_t(v);
        f[at + 1] = uint8_t(v >> 8);
    };
    f[0] = 'M';
    f[1] = 'Z';
    // The bytes used in the last 512-byte page, where 0 means a full one. The default file is 32 +
    // 64 = 96 bytes, so a last page of 96 with one page describes it exactly.
    put(0x02, last_page);
    put(0x04, pages);
    put(0x06, relocations);
    put(0x08, header_paragraphs);
    put(0x18, table);
    put(0x1A, overlay);
    return f;
}

TEST(dos_image, hostile_headers_are_refused_with_the_dos_error) {
    // The single relocation entry sits at 1Ch, in the last four bytes of the header, offset word
    // first. Its segment stays 0.
    std::vector<uint8_t> outside = mz(96, 1, 1, 2, 0x1C);
    outside[0x1C] = 0x40;  // the word at 0040h lies past the 64-byte image
    // Several rows claim more than the file has: 65535 pages or a header of 65535 paragraphs in 96
    // bytes, or 4000 relocations of four bytes from 7000h. The parser has to compare these with
    // the real size before it uses them.
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        uint16_t error;
    } cases[] = {
        {"header cut short", {'M', 'Z', 1, 0, 1, 0}, dos_error::invalid_format},
        {"no pages", mz(0, 0, 0, 2, 0x1C), dos_error::invalid_format},
        {"last page past 512", mz(600, 1, 0, 2, 0x1C), dos_error::invalid_format},
        {"image past the end of the file", mz(0, 0xFFFF, 0, 2, 0x1C), dos_error::invalid_format},
        {"header larger than the file", mz(96, 1, 0, 0xFFFF, 0x1C), dos_error::invalid_format},
        {"relocations past the header", mz(96, 1, 4000, 2, 0x7000), dos_error::invalid_format},
        {"relocation outside the image", outside, dos_error::invalid_format},
        {"an overlay", mz(96, 1, 0, 2, 0x1C, 1), dos_error::invalid_format},
        {"the test program", built_program("HOSTILE.EXE"), dos_error::invalid_format},
        {".COM larger than a segment", std::vector<uint8_t>(com_image_limit + 1, 0x90),
         dos_error::insufficient_memory},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_dos_image(c.file).error, c.error) << c.what;
    }
}

TEST(dos_image, an_executable_gives_its_image_relocations_and_entry) {
    const auto file = built_program("ARGS.EXE");
    const auto image = parse_dos_image(file);
    ASSERT_TRUE(image.ok());
    EXPECT_TRUE(image.value.exe);
    EXPECT_EQ(image.value.image_offset, 32u);
    EXPECT_EQ(image.value.image_size, file.size() - 32);
    ASSERT_EQ(image.value.relocations.size(), 1u);
    EXPECT_EQ(image.value.relocations[0].offset, 4);
    EXPECT_EQ(image.value.cs, 0);
    EXPECT_EQ(image.value.ip, 0);
    EXPECT_EQ(image.value.min_extra, 0x10);

    // No name is passed, so the missing MZ signature alone makes this a .COM image.
    const auto com = parse_dos_image(std::vector<uint8_t>(100, 0x90));
    ASSERT_TRUE(com.ok());
    EXPECT_FALSE(com.value.exe);
    EXPECT_EQ(com.value.image_size, 100u);
}

// The script's keys, with a look at the machine each time a key is read,
// which is while a program's DOS call waits for it.
class watching_backend final : public headless_backend {
  public:
    std::function<void()> on_key;
    // The hook runs before the key is taken from the queue, so it sees the machine still inside
    // the waiting call. An unset hook is skipped.
    std::optional<uint16_t> read_key(const code_page& cp) override {
        if (on_key) on_key();
        return headless_backend::read_key(cp);
    }
};

// A machine whose C: holds copies of the built test programs, with PARENT loaded as the current
// process. The tests start programs as its children through run() and compare the memory chain,
// the vectors, the output or the return code afterwards.
class dos_program_machine : public ::testing::Test {
  protected:
    dos_program_machine() {
        std::string pattern = (fs::temp_directory_path() / "dosprog-XXXXXX").string();
        base_ = mkdtemp(pattern.data());
        // Copied into the temporary folder so that files the programs write do not land among the
        // built ones.
        for (const auto& entry : fs::directory_iterator(BRANNIX_DOS_PROGRAMS_DIR)) {
            fs::copy_file(entry.path(), base_ / entry.path().filename());
        }
        machine_settings s;
        drive_config c;
        c.letter = 'C';
        c.host_folder = base_.string();
        s.drives.push_back(c);
        drive_config a;
        a.letter = 'A';
        a.no_disk = true;
        s.drives.push_back(a);
        s.current_dirs = "C:\\";
        s.trace_unknown = true;
        auto backend = std::make_unique<watching_backend>();
        keys_ = backend.get();
        // Pushed keys count as already typed, so a break can be noticed while a program reads no
        // key; the test of a waiting AH=08h switches it off.
        keys_->keys_typed_ahead = true;
        m = std::make_unique<machine>(s, std::move(backend), country_poland);
        EXPECT_NE(m->load_program({"C:\\PARENT.COM", "PARENT", 0x1000}, {"A=1"}, ""), 0);
    }
    ~dos_program_machine() override {
        m.reset();
        fs::remove_all(base_);
    }

    // Starts a program as a child of the current process, the way a shell does. The result is the
    // DOS error of the start, 0 when the program ran; how it ended is in return_code(). A tail
    // begins with the blank that follows the program's name and may have at most 126 characters,
    // or its CR leaves the PSP.
    uint16_t run(const std::string& path, const std::string& tail = "") {
        const uint16_t psp = m->mem().current_psp();
        // The parent's own PSP serves as the buffer: a length byte, the text, then a CR the length
        // does not count. " OUT.TXT" gives length 8 and the CR at tail + 8.
        m->mem().write8(psp, psp_offset::tail_length, uint8_t(tail.size()));
        m->mem().copy_in(psp, psp_offset::tail,
                         std::span(reinterpret_cast<const uint8_t*>(tail.data()), tail.size()));
        m->mem().write8(psp, uint16_t(psp_offset::tail + tail.size()), 0x0D);
        exec_parameters p;
        p.tail_segment = p.fcb1_segment = p.fcb2_segment = psp;
        // Points at the length byte, not at the text, as the EXEC call expects it.
        p.tail_offset = psp_offset::tail_length;
        p.fcb1_offset = psp_offset::fcb1;
        p.fcb2_offset = psp_offset::fcb2;
        return m->exec(path, p);
    }

    // The vector table, and the MCB chain as (segment, signature, owner, size).
    std::vector<uint8_t> vectors() {
        const auto bytes = m->mem().bytes();
        // 256 vectors of four bytes, copied so that a later run cannot change the snapshot.
        return {bytes.begin(), bytes.begin() + 0x400};
    }
    std::vector<std::array<uint16_t, 4>> chain() {
        std::vector<std::array<uint16_t, 4>> blocks;
        memory& mem = m->mem();
        for (uint16_t mcb = mem.first_mcb();;) {
            const uint8_t sig = mem.read8(mcb, mcb_offset::signature);
            const uint16_t size = mem.read16(mcb, mcb_offset::size);
            blocks.push_back({mcb, sig, mem.read16(mcb, mcb_offset::owner), size});
            // Z marks the last block, and a damaged signature ends the walk as well; the block is
            // already recorded, so either shows in a comparison. The limit of 1000 stops a chain
            // that leads back into itself.
            if (sig != 'M' || blocks.size() > 1000) break;
            // The size leaves out the one-paragraph header: a block at 1000h of size 20h is
            // followed by one at 1021h.
            mcb = uint16_t(mcb + 1 + size);
        }
        return blocks;
    }

    fs::path base_;
    watching_backend* keys_ = nullptr;
    std::unique_ptr<machine> m;
};

TEST_F(dos_program_machine, a_run_leaves_the_arena_and_the_vectors_as_they_were) {
    ASSERT_EQ(run("C:\\HELLO.COM"), 0);  // the first run sets up the ROM vectors
    const uint16_t parent = m->mem().current_psp();
    const auto vectors_before = vectors();
    const auto chain_before = chain();
    for (const char* program : {"C:\\HELLO.COM", "C:\\BLOCKS.COM", "C:\\HOOK.COM", "C:\\FAULTS.COM",
                                "C:\\ARGS.EXE", "C:\\EXITCODE.COM", "C:\\HOG.COM"}) {
        // Result 0 holds for FAULTS.COM too: it started, and its fault shows in return_code().
        ASSERT_EQ(run(program), 0) << program;
        EXPECT_EQ(m->mem().current_psp(), parent) << program;
        EXPECT_EQ(vectors(), vectors_before) << program;
        EXPECT_EQ(chain(), chain_before) << program;
    }
    EXPECT_EQ(keys_->output_utf8.find("Hello from a DOS program"), 0u);
}

TEST_F(dos_program_machine, blocks_and_handles_of_an_ended_program_are_given_back) {
    ASSERT_EQ(run("C:\\HELLO.COM"), 0);
    // No block of FFFFh paragraphs can exist, so the call fails and its value is the size of the
    // largest free block.
    const uint16_t free_before = m->mem().allocate(0xFFFF).value;
    auto probe = m->files().open("C:\\HELLO.COM", 0);
    ASSERT_TRUE(probe.ok());
    // DOS hands out the lowest free handle, so a leaked one would make the next open return a
    // higher number.
    const uint16_t first_free_handle = probe.value;
    m->files().close(probe.value);
    // FILES.COM ends with the file it read back still open.
    for (const char* program : {"C:\\FILES.COM", "C:\\BLOCKS.COM", "C:\\FAULTS.COM"}) {
        ASSERT_EQ(run(program, " OUT.TXT"), 0) << program;
        EXPECT_EQ(m->mem().allocate(0xFFFF).value, free_before) << program;
        auto f = m->files().open("C:\\HELLO.COM", 0);
        ASSERT_TRUE(f.ok());
        EXPECT_EQ(f.value, first_free_handle) << program << " left a handle open";
        m->files().close(f.value);
    }
}

TEST_F(dos_program_machine, ctrl_c_stops_a_program_that_never_calls_dos) {
    // The low byte is the character, 03h for Ctrl-C, and the high byte the scan code.
    keys_->push_key(0x2E03);  // Ctrl-C, typed while it runs
    ASSERT_EQ(run("C:\\LOOP.COM"), 0);
    EXPECT_EQ(m->return_code().type, termination::ctrl_c);
    EXPECT_NE(keys_->output_utf8.find("^C"), std::string::npos);
    ASSERT_EQ(run("C:\\HELLO.COM"), 0);
    EXPECT_EQ(m->return_code().type, termination::normal);
}

TEST_F(dos_program_machine, an_unprovided_service_fails_as_documented_and_is_reported_once) {
    testing::internal::CaptureStderr();
    ASSERT_EQ(run("C:\\UNKNOWN.COM"), 0);
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_EQ(m->return_code().code, 10);
    EXPECT_EQ(reported, "INT 21h AH=F0h: not provided\n");
}

TEST_F(dos_program_machine, a_fault_is_reported_with_where_the_program_stood) {
    ASSERT_EQ(run("C:\\FAULTS.COM"), 0);
    const program_return r = m->return_code();
    EXPECT_EQ(r.fault, program_fault::invalid_opcode);
    EXPECT_EQ(r.code, 255);
    // A .COM image is loaded at offset 100h, so 0107h is the eighth byte of the file.
    EXPECT_EQ(r.fault_offset, 0x0107);
}

TEST_F(dos_program_machine, a_program_larger_than_memory_is_refused_with_error_8) {
    // The image of 3 * 512 - 32 bytes and the header fill three pages, which last page 0 calls
    // full. The file is well formed, so the refusal has to come from the memory it asks for.
    std::vector<uint8_t> big = mz(0, 3, 0, 2, 0x1C, 0, 3 * 512 - 32);
    big[0x0A] = 0xFF;  // at least FFF0h paragraphs beyond the image
    big[0x0B] = 0xFF;
    std::ofstream(base_ / "BIG.EXE", std::ios::binary)
        .write(reinterpret_cast<const char*>(big.data()), std::streamsize(big.size()));
    const uint16_t free_before = m->mem().allocate(0xFFFF).value;
    EXPECT_EQ(run("C:\\BIG.EXE"), dos_error::insufficient_memory);
    EXPECT_EQ(m->mem().allocate(0xFFFF).value, free_before);
}

TEST_F(dos_program_machine, a_resident_program_keeps_its_block_and_its_hook_serves_others) {
    ASSERT_EQ(run("C:\\ASKTSR.COM"), 0);
    EXPECT_EQ(m->return_code().code, 1);  // nobody answers AH=F1h yet
    const auto chain_before = chain();
    const uint16_t free_before = m->mem().allocate(0xFFFF).value;
    ASSERT_EQ(run("C:\\TSR.COM"), 0);
    EXPECT_EQ(m->return_code().type, termination::resident);
    EXPECT_EQ(m->return_code().code, 7);
    EXPECT_NE(chain(), chain_before);
    // The PSP and the resident code stay, the environment copy too; the
    // rest of the block is free again.
    const uint16_t free_after = m->mem().allocate(0xFFFF).value;
    EXPECT_LT(free_after, free_before);
    // At most 3Fh paragraphs, just under 1 KB, are lost to the resident part.
    EXPECT_GT(free_after, free_before - 0x40);
    ASSERT_EQ(run("C:\\ASKTSR.COM"), 0);
    EXPECT_EQ(m->return_code().code, 0);
    ASSERT_EQ(run("C:\\HELLO.COM"), 0);
    // The output is not cleared between the runs, so their four messages follow one another: first
    // ASKTSR, TSR, second ASKTSR, HELLO.
    EXPECT_NE(keys_->output_utf8.find("none\r\nresident\r\nfound\r\nHello"), std::string::npos)
        << keys_->output_utf8;
}

TEST_F(dos_program_machine, a_program_runs_another_nested_on_the_same_processor) {
    ASSERT_EQ(run("C:\\HELLO.COM"), 0);
    const auto chain_before = chain();
    const auto vectors_before = vectors();
    // EXEC.COM prints its child's code first in the brackets and ends with the same code. With two
    // of them nested, the inner prints [9 0], and the outer prints it again for the inner. A
    // missing file gives DOS error 2 as the code.
    const struct {
        const char* tail;
        const char* said;
        uint8_t code;
    } cases[] = {
        {" C:\\HELLO.COM", "Hello from a DOS program\r\n[0 0]\r\n", 0},
        {" C:\\EXITCODE.COM 42", "[42 0]\r\n", 42},
        {" C:\\EXEC.COM C:\\EXITCODE.COM 9", "[9 0]\r\n[9 0]\r\n", 9},
        {" C:\\FAULTS.COM", "[255 0]\r\n", 255},
        {" C:\\NOSUCH.COM", "error\r\n", 2},
    };
    for (const auto& c : cases) {
        keys_->output_utf8.clear();
        ASSERT_EQ(run("C:\\EXEC.COM", c.tail), 0) << c.tail;
        EXPECT_EQ(keys_->output_utf8, c.said) << c.tail;
        EXPECT_EQ(m->return_code().code, c.code) << c.tail;
        EXPECT_EQ(chain(), chain_before) << c.tail;
        EXPECT_EQ(vectors(), vectors_before) << c.tail;
    }
}

TEST_F(dos_program_machine, a_program_that_starts_itself_forever_is_stopped_at_a_depth) {
    ASSERT_EQ(run("C:\\HELLO.COM"), 0);
    const auto chain_before = chain();
    ASSERT_EQ(run("C:\\RECURSE.COM"), 0);
    EXPECT_EQ(m->return_code().code, 255);  // the deepest could not run
    EXPECT_EQ(chain(), chain_before);
    ASSERT_EQ(run("C:\\HELLO.COM"), 0);
    EXPECT_EQ(m->return_code().code, 0);
}

TEST_F(dos_program_machine, what_a_program_breaks_is_mended_when_it_ends) {
    ASSERT_EQ(run("C:\\HELLO.COM"), 0);
    const auto chain_before = chain();
    const auto vectors_before = vectors();
    ASSERT_EQ(run("C:\\SMASH.COM", " mcb"), 0);
    // A broken memory chain is a fault with code 255, while overwritten vectors end with no fault;
    // both are put back to what they were before the run.
    EXPECT_EQ(m->return_code().fault, program_fault::memory_destroyed);
    EXPECT_EQ(m->return_code().code, 255);
    EXPECT_EQ(chain(), chain_before);
    ASSERT_EQ(run("C:\\SMASH.COM", " vectors"), 0);
    EXPECT_EQ(m->return_code().fault, program_fault::none);
    EXPECT_EQ(vectors(), vectors_before);
    EXPECT_EQ(chain(), chain_before);
    keys_->output_utf8.clear();
    ASSERT_EQ(run("C:\\HELLO.COM"), 0);
    EXPECT_EQ(keys_->output_utf8, "Hello from a DOS program\r\n");
}

TEST_F(dos_program_machine, ctrl_c_reaches_the_programs_own_handler) {
    keys_->push_key(0x2E03);
    ASSERT_EQ(run("C:\\CBREAK.COM"), 0);
    EXPECT_EQ(m->return_code().code, 5);
    // The handler ran and the program then ended itself, so the type is normal, not Ctrl-C.
    EXPECT_EQ(m->return_code().type, termination::normal);
    EXPECT_EQ(keys_->output_utf8, "^C\r\ncaught\r\n");
}

TEST_F(dos_program_machine, ctrl_c_in_a_child_loaded_without_running_ends_the_child_not_its_parent) {
    // LOADER.COM's output goes to a file, which looks for no break: the
    // child is the first to see it, and the current process then: at its
    // AH=08h at the console, between two slices of a loop that never
    // calls DOS, or as the INT 23h it raises itself.
    for (const char* child : {" calls.com wait", " loop.com", " calls.com break"}) {
        file_system& files = m->files();
        // Keeps the console reachable while handle 1 is redirected, so it can be put back below.
        const auto console_out = files.duplicate(1);
        const auto out = files.create("C:\\OUT.TXT", 0);
        ASSERT_TRUE(console_out.ok() && out.ok());
        files.force_duplicate(out.value, 1);
        // Handle 1 now refers to the file as well, so it stays open for LOADER.COM.
        files.close(out.value);
        // The break case raises INT 23h itself and needs no key. The comparison goes through
        // string_view because == on two char pointers compares addresses.
        if (std::string_view(child) != " calls.com break") keys_->push_key(0x2E03);
        ASSERT_EQ(run("C:\\LOADER.COM", child), 0) << child;
        // Putting the console back also drops the last reference to OUT.TXT, so the file is closed
        // before it is read.
        files.force_duplicate(console_out.value, 1);
        files.close(console_out.value);
        std::ifstream in(base_ / "OUT.TXT", std::ios::binary);
        const std::string said{std::istreambuf_iterator<char>(in), {}};
        // Its code and type as AH=4Dh gives them: 0, ended by Ctrl-C.
        EXPECT_EQ(said,
                  "0100 0000 child current\r\nstack kept\r\n[0100 ] parent current\r\nmemory back\r\n")
            << child;
        EXPECT_EQ(m->return_code().code, 0) << child;
        EXPECT_EQ(m->return_code().type, termination::normal) << child;
    }
}

TEST_F(dos_program_machine, a_ctrl_c_typed_while_ah_08h_waits_is_the_break) {
    // Read in its turn, as a key that comes while the program waits.
    keys_->keys_typed_ahead = false;
    keys_->push_key(0x2E03);
    ASSERT_EQ(run("C:\\CALLS.COM", " wait"), 0);
    EXPECT_EQ(keys_->output_utf8, "^C\r\n");
    EXPECT_EQ(m->return_code().type, termination::ctrl_c);
}

TEST_F(dos_program_machine, a_program_that_lets_every_ctrl_c_pass_still_ends_at_the_third) {
    // One key for each break: the program's handler lets the first two pass, and the third ends it
    // whatever the handler answers.
    for (int i = 0; i < 3; ++i) keys_->push_key(0x2E03);
    ASSERT_EQ(run("C:\\CBREAK.COM", " ignore"), 0);
    EXPECT_EQ(m->return_code().type, termination::ctrl_c);
}

TEST_F(dos_program_machine, a_critical_error_reaches_the_programs_own_handler) {
    ASSERT_EQ(run("C:\\CRITERR.COM"), 0);
    EXPECT_EQ(m->return_code().code, dos_error::fail_on_int24);
    EXPECT_EQ(keys_->output_utf8, "handler\r\n");
    // Its handler went with it: the machine's own answers again.
    EXPECT_TRUE(m->vectors().points_at_iret(vector::critical_error));
    // A routine that goes back to the program itself, past DOS.
    ASSERT_EQ(run("C:\\CRITERR.COM", " unwind"), 0);
    EXPECT_EQ(m->return_code().code, 99);
    EXPECT_EQ(m->return_code().type, termination::normal);
    // The unwinding routine skipped DOS's own way back, so one more run checks that nothing of the
    // abandoned call is in the way.
    ASSERT_EQ(run("C:\\HELLO.COM"), 0);
    EXPECT_EQ(m->return_code().code, 0);
}

TEST_F(dos_program_machine, the_indos_and_critical_error_flags_follow_what_dos_is_doing) {
    // Outside a call both are 0; its own INT 24h routine sees the
    // critical-error flag set and the call no longer counted.
    ASSERT_EQ(run("C:\\DOSDATA.COM", " indos"), 0);
    EXPECT_EQ(keys_->output_utf8, "00 00 \r\nDOS memory\r\n01 00 \r\n00 00 \r\n");
    // While a call waits for a key, InDOS counts it; the shell's own
    // critical-error handler sees what a program's routine would.
    memory& mem = m->mem();
    auto flags = [&] {
        // The pair is critical-error flag first, InDOS second: {0, 1} is a waiting call, {1, 0} a
        // critical error being handled.
        return std::pair(mem.read8(dos_data::segment, dos_data::critical_error_flag),
                         mem.read8(dos_data::segment, dos_data::indos_flag));
    };
    std::vector<std::pair<uint8_t, uint8_t>> seen;
    keys_->on_key = [&] { seen.push_back(flags()); };
    keys_->push_key(0x1E61);
    ASSERT_EQ(run("C:\\CALLS.COM", " wait"), 0);
    EXPECT_EQ(seen, (std::vector<std::pair<uint8_t, uint8_t>>{{0, 1}}));
    struct watching_fail final : interrupt_handler {
        std::function<void()> look;
        void call(registers& r) override {
            look();
            r.set_al(uint8_t(critical_action::fail));
        }
    } callers;
    seen.clear();
    callers.look = [&] { seen.push_back(flags()); };
    m->vectors().set(vector::critical_error, &callers);
    ASSERT_EQ(run("C:\\CRITERR.COM", " plain"), 0);
    EXPECT_EQ(seen, (std::vector<std::pair<uint8_t, uint8_t>>{{1, 0}}));
    EXPECT_EQ(flags(), std::pair(uint8_t(0), uint8_t(0)));
}

TEST_F(dos_program_machine, a_screen_painted_through_the_bios_and_the_text_buffer_is_the_screen) {
    m->con().write("some text before\r\n");
    ASSERT_EQ(run("C:\\SCREEN.COM"), 0);
    // Rows end in a newline and lose their trailing blanks, so Hi stands on row 1 from column 2
    // and ok on row 6 from column 10.
    EXPECT_EQ(m->con().screen_text(), "\n  Hi\n\n\nxxx\ni\n          ok\n");
    // In an attribute the high digit is the background, the low one the foreground: 1Eh is yellow
    // on blue, 4Fh white on red. In the buffer the character is the low byte, so an x with 4Fh
    // reads as 4F78h.
    const struct {
        uint8_t column, row, character, attribute;
    } cells[] = {{2, 1, 'H', 0x1E}, {3, 1, 'i', 0x1E}, {0, 4, 'x', 0x4F}, {2, 4, 'x', 0x4F},
                 {3, 4, ' ', 0x07}, {0, 3, ' ', 0x07}, {10, 6, 'o', 0x2A}};
    for (const auto& c : cells) {
        EXPECT_EQ(m->con().cell(c.column, c.row), std::pair(c.character, c.attribute))
            << int(c.column) << "," << int(c.row);
    }
    EXPECT_EQ(m->con().cursor(), std::pair(uint8_t(0), uint8_t(8)));
    // The buffer holds the screen as the next program finds it.
    EXPECT_EQ(m->mem().read16(0xB800, (4 * 80 + 1) * 2), 0x4F78);
}

TEST_F(dos_program_machine, a_critical_error_without_a_routine_of_the_program_goes_to_the_callers) {
    struct answering_fail final : interrupt_handler {
        unsigned calls = 0;
        uint16_t ax = 0;
        void call(registers& r) override {
            ++calls;
            // AX is kept before AL takes the answer, because AL brings the drive number.
            ax = r.ax;
            r.set_al(uint8_t(critical_action::fail));
        }
    } callers;
    m->vectors().set(vector::critical_error, &callers);
    ASSERT_EQ(run("C:\\CRITERR.COM", " plain"), 0);
    EXPECT_EQ(callers.calls, 1u);
    EXPECT_EQ(callers.ax & 0xFF, 0);  // drive A:
    EXPECT_EQ(m->return_code().code, dos_error::fail_on_int24);
    EXPECT_EQ(keys_->output_utf8, "");
    EXPECT_EQ(m->vectors().get(vector::critical_error), &callers);
}

}  // namespace
}  // namespace platform
