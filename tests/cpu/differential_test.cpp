// The processor against a reference, instruction by instruction: random
// streams of instruction forms, assembled with nasm, run on both from the
// same registers and memory; after every instruction the registers, the
// flags it defines and the data memory must agree.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core_processor.h"
#include "instruction_streams.h"
#include "reference_processor.h"

namespace cpu_test {
namespace {

namespace fs = std::filesystem;

// An assembled stream: its bytes, and for every byte offset that starts a
// line of the stream, that line's number.
struct assembled {
    std::vector<uint8_t> code;
    std::vector<int> line_at;  // -1 where no line starts
    uint32_t end = 0;          // the offset of the final HLT
};

assembled assemble(const std::vector<stream_line>& lines) {
    const fs::path dir = fs::temp_directory_path() / ("cpu-diff-" + std::to_string(getpid()));
    fs::create_directories(dir);
    {
        std::ofstream source(dir / "s.asm");
        source << "bits 16\n";
        for (size_t i = 0; i < lines.size(); ++i) source << lines[i].text << " ; #" << i << "\n";
        source << "hlt ; #end\n";
    }
    const std::string command = std::string(BRANNIX_NASM) + " -f bin -o " + (dir / "s.bin").string() +
                                " -l " + (dir / "s.lst").string() + " " + (dir / "s.asm").string();
    if (std::system(command.c_str()) != 0) throw std::runtime_error("nasm refused the stream");
    assembled a;
    {
        std::ifstream bin(dir / "s.bin", std::ios::binary);
        a.code.assign(std::istreambuf_iterator<char>(bin), {});
    }
    a.line_at.assign(a.code.size() + 1, -1);
    std::ifstream listing(dir / "s.lst");
    const std::regex tagged(R"(^\s*\d+\s+([0-9A-F]{8})\s+[0-9A-F]+-?\s.*; #(\d+|end)\s*$)");
    for (std::string text; std::getline(listing, text);) {
        std::smatch m;
        if (!std::regex_match(text, m, tagged)) continue;
        const uint32_t offset = uint32_t(std::stoul(m[1].str(), nullptr, 16));
        if (m[2] == "end") a.end = offset;
        else if (offset < a.line_at.size()) a.line_at[offset] = std::stoi(m[2].str());
    }
    fs::remove_all(dir);
    return a;
}

std::string describe(const register_file& r) {
    std::ostringstream out;
    for (size_t i = 0; i < 8; ++i) out << general_names[i] << "=" << std::hex << r.general[i] << " ";
    out << "ip=" << r.ip << " flags=" << r.flags;
    return out.str();
}

// Where the two first disagree after an instruction, or "" while they agree.
std::string disagreement(const register_file& want, const register_file& got, uint32_t undefined) {
    std::ostringstream out;
    for (size_t i = 0; i < 8; ++i)
        if (want.general[i] != got.general[i])
            out << general_names[i] << " " << std::hex << got.general[i] << " (want " << want.general[i] << ") ";
    for (size_t i = 0; i < 6; ++i)
        if (want.segment[i] != got.segment[i]) out << segment_names[i] << " differs ";
    if (uint16_t(want.ip) != uint16_t(got.ip)) out << "ip " << std::hex << got.ip << " (want " << want.ip << ") ";
    const uint32_t compared = (flag::arithmetic | flag::df) & ~undefined;
    if ((want.flags & compared) != (got.flags & compared))
        out << "flags " << std::hex << (got.flags & compared) << " (want " << (want.flags & compared) << ") ";
    return out.str();
}

// A stream's memory and starting registers, drawn from its seed.
struct stream_start {
    std::vector<uint8_t> image;
    register_file registers;
};

stream_start prepare(uint32_t seed, const assembled& program) {
    std::mt19937 random(seed ^ 0x9E3779B9u);
    std::vector<uint8_t> image(reference_processor::memory_size);
    for (uint32_t a = data_begin; a < data_end; ++a) image[a] = uint8_t(random());
    std::copy(program.code.begin(), program.code.end(), image.begin() + (uint32_t(code_segment) << 4));

    register_file start;
    auto pointer = [&] { return uint32_t(0x1000 + random() % 0x3000); };
    start.general = {uint32_t(random()), uint32_t(random()), uint32_t(random()), pointer(),
                     uint32_t(0x8000 + 2 * (random() % 0x3000)), pointer(), pointer(), pointer()};
    start.segment = {extra_segment, code_segment, stack_segment, data_segment, f_segment, g_segment};
    start.flags = 0x0202 | (random() & (flag::arithmetic | flag::df));
    return {std::move(image), start};
}

void compare_stream(uint32_t seed, size_t forms) {
    stream_builder builder(seed);
    const std::vector<stream_line> lines = builder.build(forms);
    const assembled program = assemble(lines);
    ASSERT_GT(program.end, 0u);
    const stream_start start = prepare(seed, program);

    reference_processor reference(start.image);
    core_processor core(start.image);
    reference.load(start.registers);
    core.load(start.registers);

    for (size_t step = 0; step < 20 * forms; ++step) {
        const register_file before = reference.registers();
        if (uint16_t(before.ip) == program.end) return;
        const int line = uint16_t(before.ip) < program.line_at.size() ? program.line_at[uint16_t(before.ip)] : -1;
        ASSERT_GE(line, 0) << "seed " << seed << ": the stream left its lines at ip " << before.ip;
        const stream_line& at = lines[size_t(line)];
        // A repeated string instruction is one step of the comparison
        // however many steps the reference takes for it.
        const bool repeated = at.text.rfind("rep", 0) == 0;
        do {
            ASSERT_TRUE(reference.step()) << "seed " << seed << ": the reference refused `" << at.text << "`";
        } while (repeated && uint16_t(reference.registers().ip) == uint16_t(before.ip));
        do {
            ASSERT_TRUE(core.step()) << "seed " << seed << ": the processor stopped at `" << at.text << "`";
        } while (repeated && uint16_t(core.registers().ip) == uint16_t(before.ip));

        const register_file want = reference.registers();
        const register_file got = core.registers();
        const std::string differs = disagreement(want, got, at.undefined_flags);
        ASSERT_EQ(differs, "") << "seed " << seed << ", line " << line << ": `" << at.text
                               << "`\n  before: " << describe(before) << "\n  after:  " << describe(want);
        const auto ours = core.memory().subspan(data_begin, data_end - data_begin);
        const auto theirs = reference.memory().subspan(data_begin, data_end - data_begin);
        if (!std::equal(ours.begin(), ours.end(), theirs.begin())) {
            size_t i = 0;
            while (ours[i] == theirs[i]) ++i;
            FAIL() << "seed " << seed << ", line " << line << ": `" << at.text << "` left memory at "
                   << std::hex << data_begin + i << " " << unsigned(ours[i]) << " (want "
                   << unsigned(theirs[i]) << ")\n  before: " << describe(before);
        }
        // What the instruction left undefined is taken from the reference,
        // so it cannot tell on the instructions after it.
        core.set_flags(want.flags);
    }
    FAIL() << "seed " << seed << ": the stream never reached its end";
}

// The processor keeps its place in the code from one instruction to the
// next within a run; one instruction a run finds it afresh each time. Both
// must end the same, to the last register, flag and byte.
TEST(cpu_differential, a_stream_run_in_one_go_ends_as_run_one_instruction_at_a_time) {
    for (uint32_t seed = 101; seed <= 108; ++seed) {
        SCOPED_TRACE(seed);
        stream_builder builder(seed);
        const assembled program = assemble(builder.build(1500));
        const stream_start start = prepare(seed, program);
        core_processor whole(start.image), stepped(start.image);
        whole.load(start.registers);
        stepped.load(start.registers);
        ASSERT_EQ(whole.run(1'000'000), platform::core_stop::halted);
        size_t steps = 0;
        while (stepped.step()) ASSERT_LT(++steps, 1'000'000u);
        const register_file a = whole.registers(), b = stepped.registers();
        EXPECT_EQ(uint16_t(a.ip), uint16_t(program.end + 1));
        EXPECT_EQ(describe(a), describe(b));
        EXPECT_EQ(a.segment, b.segment);
        EXPECT_TRUE(std::ranges::equal(whole.memory(), stepped.memory()));
    }
}

TEST(cpu_differential, random_instruction_streams_agree_with_the_reference) {
    for (uint32_t seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE(seed);
        compare_stream(seed, 1500);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace cpu_test
