/*
 * Turns the command tail and environment that DOS left for a program into one repository request
 * and carries it out. The texts are loaded first, since the output object is built on them; then
 * the working block is taken, the request planned and an output name that already opens refused,
 * all before the network is touched. The helpers copy what they need out of DOS memory into
 * strings. Each failure on the way prints its message or the usage and returns 1.
 */
#include "downloader/tarrow.h"

#include <algorithm>

#include "downloader/checkup_list.h"
#include "downloader/ctrl_break.h"
#include "downloader/lang_catalogue.h"
#include "downloader/messages.h"
#include "downloader/network.h"
#include "downloader/program_output.h"
#include "downloader/request.h"
#include "downloader/transfer.h"
#include "platform/interrupt_signal.h"

namespace downloader {

namespace {

constexpr std::string_view program_tag = "TARROW";
constexpr int resolve_retries = 2;

// The environment block lies in DOS memory; it is read no further than its
// own memory block, so a damaged block cannot take the reader astray.
std::string environment_block(const platform::memory& mem, uint16_t psp) {
    // Segment 0 means the program has no environment; the empty string makes environment_value
    // find nothing.
    uint16_t segment = mem.read16(psp, platform::psp_offset::environment);
    if (segment == 0) return {};
    // The size counts 16-byte paragraphs, so 32 of them make 512 bytes.
    uint32_t size = uint32_t(mem.block_size(segment)) * 16;
    uint32_t start = platform::memory::linear(segment, 0);
    if (start >= platform::memory::size_bytes) return {};
    // Cannot wrap, because the check above leaves start below size_bytes; the copy then ends at
    // the end of memory at the latest.
    size = std::min(size, platform::memory::size_bytes - start);
    std::string block(size, '\0');
    mem.copy_out(segment, 0, std::span(reinterpret_cast<uint8_t*>(block.data()), block.size()));
    return block;
}

std::string command_tail(const platform::memory& mem, uint16_t psp) {
    // The length byte could claim up to 255, but only 127 bytes follow it in the PSP.
    uint8_t length = std::min<uint8_t>(mem.read8(psp, platform::psp_offset::tail_length), 127);
    std::string tail;
    for (uint8_t i = 0; i < length; ++i)
        tail += char(mem.read8(psp, uint16_t(platform::psp_offset::tail + i)));
    return tail;
}

void print_usage(program_output& out, platform::tcpip_kit& kit) {
    out.line("tarrow ver 20220219 -- Copyright (C) the Brannix developers");
    out.line();
    out.message_line(msg::usage_intro);
    out.line();
    // Relies on the usage message ids being consecutive; an id inserted in this range is printed
    // as well.
    for (uint16_t id = msg::usage_search; id <= msg::usage_checkup; ++id) out.message_line(id);
    out.line();
    out.message_line(msg::usage_actions);
    out.line();
    for (uint16_t id = msg::action_search; id <= msg::action_checkup; ++id) out.message_line(id);
    out.line();
    out.line(format_text("TCP/IP kernel: %s", {net_kit_version(kit)}));
    out.line();
}

}  // namespace

repository_server parse_repository_server(std::string_view setting) {
    // Each rejected suffix returns this default unchanged, so the host is cut only after the port
    // has passed every check: "example:8080" gives "example" and 8080, while "example:99999" stays
    // whole with port 80.
    repository_server server{std::string(setting), repository_port};
    size_t colon = setting.rfind(':');
    if (colon == std::string_view::npos) return server;
    std::string_view digits = setting.substr(colon + 1);
    // Five digits keep the sum at 99999 or below, so it cannot overflow before the range check.
    if (digits.empty() || digits.size() > 5) return server;
    uint32_t port = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return server;
        port = port * 10 + uint32_t(c - '0');
    }
    if (port == 0 || port > 65535) return server;
    server.host = std::string(setting.substr(0, colon));
    server.port = uint16_t(port);
    return server;
}

std::optional<std::string> environment_value(const platform::memory& mem, uint16_t psp,
                                             std::string_view name) {
    std::string block = environment_block(mem, psp);
    size_t at = 0;
    // An empty entry ends the list. With "A=1", "B=2" and the closing NUL, at goes 0, 4, 8 and
    // stops there, before the strings DOS puts after the variables.
    while (at < block.size() && block[at] != '\0') {
        size_t end = block.find('\0', at);
        // A block cut off without a NUL still yields its last entry; at then passes the end and
        // the loop stops.
        if (end == std::string::npos) end = block.size();
        std::string_view entry = std::string_view(block).substr(at, end - at);
        size_t eq = entry.find('=');
        // Equal lengths keep the index inside name and stop a longer variable from matching by its
        // beginning. The first match wins.
        if (eq != std::string_view::npos && eq == name.size()) {
            bool same = true;
            for (size_t i = 0; i < eq && same; ++i) {
                auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
                same = upper(entry[i]) == upper(name[i]);
            }
            // "NAME=" gives an empty string, which callers can tell from nullopt for a variable
            // that is not set.
            if (same) return std::string(entry.substr(eq + 1));
        }
        at = end + 1;
    }
    return std::nullopt;
}

int tarrow_main(platform::machine& m, uint16_t psp, platform::tcpip_kit& kit,
                std::string_view server) {
    platform::file_system& files = m.files();
    std::optional<std::string> lang = environment_value(m.mem(), psp, "LANG");
    std::optional<std::string> nlspath = environment_value(m.mem(), psp, "NLSPATH");

    lang_catalogue texts;
    dos_file_opener opener(files);
    texts.load(program_tag, lang, nlspath, opener);
    program_output out(files, texts);

    // The working block comes from DOS memory and lives until the end.
    auto block = m.mem().allocate(uint16_t((working_block_size + 15) / 16));
    if (!block.ok()) {
        out.message_line(msg::out_of_memory);
        return 1;
    }
    // Declared only after the allocation has succeeded, so the destructor frees a valid segment on
    // every return below.
    struct block_release {
        platform::memory& mem;
        uint16_t segment;
        ~block_release() { mem.free(segment); }
    } release{m.mem(), block.value};
    // A view into the DOS block, not a copy: 20 + 4980 = 5000 bytes, within the 5144 allocated. It
    // is valid only until release runs.
    std::span<uint8_t> data(m.mem().at(block.value, working_block_data_offset), data_buffer_size);

    std::vector<std::string> args = split_command_tail(command_tail(m.mem(), psp));
    std::optional<request_plan> plan = plan_request(args, lang.value_or(""));
    if (!plan) {
        print_usage(out, kit);
        return 1;
    }

    if (!plan->output_file.empty()) {
        // Opening for reading serves as the existence test. The device query needs the open
        // handle, so it comes before the close; if it fails, the name is reported as an existing
        // file.
        auto existing = files.open(plan->output_file, platform::open_access::read);
        if (existing.ok()) {
            // DOS opens a device by its name whatever the extension: CON.KPK
            // is the console, never a package.
            auto info = files.device_information(existing.value);
            files.close(existing.value);
            bool device = info.ok() && (info.value & platform::device_info::character_device);
            out.message(device ? msg::device_name : msg::file_exists, {plan->output_file});
            return 1;
        }
    }

    if (net_init(kit) != 0) {
        out.message_line(msg::network_init_failed);
        return 1;
    }
    out.line();

    repository_server repository = parse_repository_server(server);
    // This string and host_field must outlive the transfer, because transfer_target only holds
    // views of them.
    std::string address;
    if (net_resolve(kit, address, repository.host, resolve_retries) != 0) {
        out.message_line(msg::dns_failed);
        return 1;
    }

    // The HOST field names the port when it is not the standard one.
    std::string host_field = repository.host;
    if (repository.port != repository_port) host_field += ":" + std::to_string(repository.port);
    std::optional<checkup_list> checkup;
    if (plan->posts_checkup())
        checkup.emplace(files, environment_value(m.mem(), psp, "DOSDIR"), out);

    // From here on a Ctrl-C, typed or sent by the terminal as a signal,
    // stops the transfer, which cleans up first.
    ctrl_break_note breaks;
    // The vector points at a local object while the transfer runs, so the old handler must be put
    // back before this function returns.
    platform::interrupt_handler* saved_break = m.vectors().get(platform::vector::ctrl_break);
    m.vectors().set(platform::vector::ctrl_break, &breaks);
    transfer_outcome result;
    {
        // The inner scope ends the signal conversion before the vector is restored, so no
        // converted signal meets the old handler through it.
        platform::interrupt_signal_as_break signal_breaks;
        transfer_services services{files, m.clk(), kit, out, breaks};
        transfer_target target{address, repository.port, host_field};
        result = run_transfer(services, target, *plan, checkup ? &*checkup : nullptr, data);
    }
    m.vectors().set(platform::vector::ctrl_break, saved_break);
    if (result.broken_off) {
        // Ended the way DOS ends a program on Ctrl-Break, so a batch file
        // or a host shell sees a program stopped by the user.
        m.con().release_terminal();
        m.vectors().terminate_program(0, platform::termination::ctrl_c);
    }
    // Zero takes this path too: an answer that was only printed stores no bytes and ends with
    // status 1.
    if (result.file_total <= 0) return 1;
    if (!plan->output_file.empty()) {
        // The shift rounds down to whole KiB, so 2047 bytes show as 1.
        out.message(msg::downloaded,
                    {result.file_total >> 10, plan->output_file, int64_t(result.bsum)});
    }
    return 0;
}

}  // namespace downloader
