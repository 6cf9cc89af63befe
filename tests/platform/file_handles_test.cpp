// DOS handles: opening and creating, sharing through duplicates, the
// handle table of the current PSP, devices and file times.
#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include "platform/file_system.h"
#include "tests/platform/file_test_fixture.h"

namespace platform {
namespace {

using file_handles = file_system_fixture;

// The three ways to make a file differ in what they refuse: create_new stops at an existing file
// and leaves its text alone, while create is refused here for asking for the directory attribute.
TEST_F(file_handles, create_new_never_replaces_a_file) {
    put("HERE.TXT", "old");
    // Lower case finds HERE.TXT, so the check for an existing file ignores case even where the
    // host's names do not.
    auto again = fs->create_new("here.txt", 0);
    EXPECT_EQ(again.error, dos_error::file_exists);
    EXPECT_EQ(host_content("HERE.TXT"), "old");
    auto fresh = fs->create_new("FRESH.TXT", 0);
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ(write_text(fresh.value, "abc"), 3);
    fs->close(fresh.value);
    EXPECT_EQ(host_content("FRESH.TXT"), "abc");
    EXPECT_EQ(fs->create_new("NODIR\\X.TXT", 0).error, dos_error::path_not_found);
    // A plus sign is not allowed in a short DOS name. The answer is path_not_found, the same as
    // for a missing folder, so a caller can't tell the two apart.
    EXPECT_EQ(fs->create_new("BAD+NAME.TXT", 0).error, dos_error::path_not_found);
    EXPECT_EQ(fs->create("X.TXT", attribute::directory).error, dos_error::access_denied);
}

TEST_F(file_handles, open_checks_access_and_what_is_opened) {
    put("DATA.TXT", "data");
    folder("DIR");
    EXPECT_EQ(fs->open("MISSING.TXT", open_access::read).error, dos_error::file_not_found);
    EXPECT_EQ(fs->open("NODIR\\DATA.TXT", open_access::read).error, dos_error::path_not_found);
    EXPECT_EQ(fs->open("DIR", open_access::read).error, dos_error::access_denied);
    // Access modes are 0 to 2 (read, write, both); 3 fits in the same bits but names no mode, so
    // it is refused although the file exists.
    EXPECT_EQ(fs->open("DATA.TXT", 3).error, dos_error::invalid_access);
    // Open does not expand wildcards: DATA.TXT would match the pattern, yet the result is
    // file_not_found.
    EXPECT_EQ(fs->open("*.TXT", open_access::read).error, dos_error::file_not_found);

    auto r = fs->open("DATA.TXT", open_access::read | 0x40);  // sharing bits are accepted
    ASSERT_TRUE(r.ok());
    // An empty write cuts or extends a file, so it needs write access like any other write, even
    // though it carries no bytes.
    EXPECT_EQ(fs->write(r.value, std::span<const uint8_t>()).error, dos_error::access_denied);
    auto w = fs->open("DATA.TXT", open_access::write);
    ASSERT_TRUE(w.ok());
    uint8_t byte;
    EXPECT_EQ(fs->read(w.value, std::span(&byte, 1)).error, dos_error::access_denied);
    EXPECT_EQ(fs->close(w.value), 0);
    EXPECT_EQ(fs->close(w.value), dos_error::invalid_handle);
    EXPECT_EQ(fs->read(99, std::span(&byte, 1)).error, dos_error::invalid_handle);
}

// Duplicates are several handles on one open file with one position. Here it goes 0, 2 after the
// first read, 4 after the duplicate's read of "cd", back to 1 by the seek, and 3 after "bc" is
// read through the first handle.
TEST_F(file_handles, duplicates_share_the_position) {
    put("ABC.TXT", "abcdefgh");
    auto h = fs->open("ABC.TXT", open_access::read_write);
    ASSERT_TRUE(h.ok());
    uint8_t buf[2];
    fs->read(h.value, buf);
    auto d = fs->duplicate(h.value);
    ASSERT_TRUE(d.ok());
    EXPECT_NE(d.value, h.value);
    ASSERT_EQ(fs->read(d.value, buf).value, 2);
    EXPECT_EQ(std::string(buf, buf + 2), "cd");
    EXPECT_EQ(fs->seek(d.value, 1, seek_origin::start).value, 1u);
    fs->read(h.value, buf);
    EXPECT_EQ(std::string(buf, buf + 2), "bc");

    // Handle 5 becomes another name for the file; closing the first keeps it open.
    EXPECT_EQ(fs->force_duplicate(h.value, 5), 0);
    EXPECT_EQ(fs->close(h.value), 0);
    EXPECT_EQ(fs->close(d.value), 0);
    // A seek of 0 from the current place just reports the position. Handle 5 took over the 3 left
    // by the closed handles, so XY lands on "de" and gives abcXYfgh.
    EXPECT_EQ(fs->seek(5, 0, seek_origin::current).value, 3u);
    EXPECT_EQ(write_text(5, "XY"), 2);
    EXPECT_EQ(fs->close(5), 0);
    EXPECT_EQ(host_content("ABC.TXT"), "abcXYfgh");

    EXPECT_EQ(fs->duplicate(42).error, dos_error::invalid_handle);
    EXPECT_EQ(fs->force_duplicate(42, 5), dos_error::invalid_handle);
}

// The target handle first lets go of its own file. Afterwards both numbers mean ONE.TXT, so the
// plus sign goes there and TWO.TXT keeps its text.
TEST_F(file_handles, force_duplicate_closes_what_the_target_had_open) {
    put("ONE.TXT", "1");
    put("TWO.TXT", "2");
    auto one = fs->open("ONE.TXT", open_access::read_write);
    auto two = fs->open("TWO.TXT", open_access::read_write);
    ASSERT_TRUE(one.ok() && two.ok());
    EXPECT_EQ(fs->force_duplicate(one.value, two.value), 0);
    // The shared position is still 0, as nothing has been read; without this seek the plus sign
    // would overwrite the "1".
    fs->seek(two.value, 0, seek_origin::end);
    write_text(two.value, "+");
    fs->close(one.value);
    fs->close(two.value);
    EXPECT_EQ(host_content("ONE.TXT"), "1+");
    EXPECT_EQ(host_content("TWO.TXT"), "2");
    EXPECT_EQ(fs->force_duplicate(0, 20), dos_error::invalid_handle);  // beyond the table
}

// A write of no bytes sets the file's length to the position, in either direction: at 5 it cuts
// "hello world" to "hello", and at 8 it extends those 5 bytes by 3 zero bytes.
TEST_F(file_handles, writing_nothing_cuts_the_file_at_the_position) {
    put("CUT.TXT", "hello world");
    auto h = fs->open("CUT.TXT", open_access::read_write);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(fs->seek(h.value, 5, seek_origin::start).value, 5u);
    EXPECT_EQ(fs->write(h.value, std::span<const uint8_t>()).value, 0);
    EXPECT_EQ(fs->seek(h.value, 0, seek_origin::end).value, 5u);
    // Beyond the end it makes the file longer, as DOS allocates the space.
    EXPECT_EQ(fs->seek(h.value, 3, seek_origin::end).value, 8u);
    fs->write(h.value, std::span<const uint8_t>());
    fs->close(h.value);
    // The length 8 must be given, because a string built from the literal alone would stop at the
    // first zero byte.
    EXPECT_EQ(host_content("CUT.TXT"), std::string("hello\0\0\0", 8));
}

TEST_F(file_handles, writing_nothing_beyond_the_end_allocates_the_space) {
    put("BIG.DAT", "");
    auto h = fs->open("BIG.DAT", open_access::read_write);
    ASSERT_TRUE(h.ok());
    constexpr uint32_t length = 4 * 1024 * 1024;
    EXPECT_EQ(fs->seek(h.value, int32_t(length), seek_origin::start).value, length);
    EXPECT_TRUE(fs->write(h.value, std::span<const uint8_t>()).ok());
    struct stat st {};
    // The size is taken through the handle's own host descriptor while the file is still open, and
    // before the probe file is made.
    ASSERT_EQ(fstat(fs->host_descriptor(h.value), &st), 0);
    EXPECT_EQ(uint64_t(st.st_size), length);
    // Where the host can allocate ahead, the blocks are there, not a hole.
    const std::string probe = drive_c + "/probe";
    // Not every host file system supports fallocate, so a small probe file in the same folder
    // finds out first. The check on blocks is left out where it fails, since a hole is then an
    // acceptable result.
    const int fd = ::open(probe.c_str(), O_RDWR | O_CREAT, 0600);
    const bool can_allocate = fd >= 0 && fallocate(fd, 0, 0, 4096) == 0;
    if (fd >= 0) ::close(fd);
    if (can_allocate) {
        // st_blocks counts units of 512 bytes on Linux, so 4 MiB needs at least 8192 of them. A
        // file with a hole would have the right st_size but far fewer blocks.
        EXPECT_GE(uint64_t(st.st_blocks) * 512, uint64_t(length));
    }
    fs->close(h.value);
}

TEST_F(file_handles, a_program_given_the_descriptor_goes_on_where_dos_stands) {
    // Reads, writes and seeks keep the position without moving the host
    // offset; handing the descriptor over puts it there.
    put("POS.TXT", "");
    auto h = fs->create("POS.TXT", 0);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(write_text(h.value, "abcdef"), 6);
    // Four back from the end of six bytes is 2, so X replaces "c" and leaves the position at 3.
    EXPECT_EQ(fs->seek(h.value, -4, seek_origin::end).value, 2u);
    EXPECT_EQ(write_text(h.value, "X"), 1);
    // Asking for the descriptor is the step that moves the host offset to the DOS position. It has
    // to come after the last DOS write and before the direct use of the descriptor below.
    const int fd = fs->host_descriptor(h.value);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 3);
    ASSERT_EQ(::write(fd, "Y", 1), 1);
    // What the program did moves the handle's position too.
    EXPECT_EQ(fs->seek(h.value, 0, seek_origin::current).value, 4u);
    // Y was written at 3 by the host call, so the handle now stands at 4 and Z replaces "e",
    // giving abXYZf.
    EXPECT_EQ(write_text(h.value, "Z"), 1);
    fs->close(h.value);
    EXPECT_EQ(host_content("POS.TXT"), "abXYZf");
}

TEST_F(file_handles, seek_origins_and_limits) {
    put("SEEK.TXT", "0123456789");
    auto h = fs->open("SEEK.TXT", open_access::read);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(fs->seek(h.value, -3, seek_origin::end).value, 7u);
    EXPECT_EQ(fs->seek(h.value, -2, seek_origin::current).value, 5u);
    EXPECT_EQ(read_all(h.value), "56789");
    // The read left the position at 10, so -20 would lead to -10. A seek before the start is an
    // error and leaves the position as it was, which the last check confirms.
    EXPECT_EQ(fs->seek(h.value, -20, seek_origin::current).error, dos_error::invalid_function);
    // The cast makes an origin outside the named ones, as a program could pass in a register.
    EXPECT_EQ(fs->seek(h.value, 0, seek_origin(7)).error, dos_error::invalid_function);
    EXPECT_EQ(fs->seek(h.value, 0, seek_origin::current).value, 10u);  // unmoved
}

TEST_F(file_handles, lfn_open_takes_the_actions_asked_for) {
    put("Existing File.txt", "old content");
    uint16_t taken = 0;
    struct row {
        const char* name;
        uint16_t action;
        uint16_t error;
        uint16_t taken;
    } rows[] = {
        {"existing file.txt", 0x01, 0, 1},
        {"existing file.txt", 0x10, dos_error::file_exists, 0},
        {"New File.txt", 0x01, dos_error::file_not_found, 0},
        {"New File.txt", 0x11, 0, 2},
        {"New File.txt", 0x12, 0, 3},
        {"Existing File.txt", 0x03, dos_error::invalid_function, 0},
    };
    // The rows depend on their order: "New File.txt" must be missing for 0x01 to fail, is then
    // created by 0x11, and must exist for 0x12 to report 3, a replaced file.
    for (const auto& r : rows) {
        // Cleared for each row, so that a refused call is not credited with the action reported by
        // the row before it.
        taken = 0;
        auto h = fs->lfn_open(r.name, open_access::read_write, 0, r.action, &taken);
        EXPECT_EQ(h.error, r.error) << r.name << " " << r.action;
        EXPECT_EQ(taken, r.taken) << r.name << " " << r.action;
        if (h.ok()) fs->close(h.value);
    }
    // The rows opened this file or were refused, so its text is intact. Action 0x12 below then
    // empties it, which shows that 3 means the old content is gone.
    EXPECT_EQ(host_content("Existing File.txt"), "old content");
    auto h = fs->lfn_open("EXISTING FILE.TXT", open_access::read, 0, 0x12, &taken);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(taken, 3);
    fs->close(h.value);
    EXPECT_EQ(host_content("Existing File.txt"), "");
}

TEST_F(file_handles, handles_live_in_the_current_programs_psp) {
    put("A.TXT", "a");
    auto own = fs->open("A.TXT", open_access::read);  // no PSP yet: the internal table
    ASSERT_TRUE(own.ok());

    auto block = mem.allocate(0x10);
    ASSERT_TRUE(block.ok());
    mem.build_psp(block.value, block.value, 0, {});
    // From here on handle numbers are looked up in this PSP's table, not in the internal one. The
    // file opened before stays open but has no number here.
    mem.set_current_psp(block.value);
    EXPECT_EQ(fs->read(own.value, {}).error, dos_error::invalid_handle);  // not this table
    // This fills handles 0 to 2, which is why the next open gets 3, the lowest free entry.
    fs->open_standard_handles();
    auto h = fs->open("A.TXT", open_access::read);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(h.value, 3);
    // The handle table bytes hold system file table indexes; FFh is free.
    uint8_t* table = mem.at(block.value, psp_offset::handle_table);
    EXPECT_NE(table[3], 0xFF);
    EXPECT_EQ(table[4], 0xFF);
    EXPECT_EQ(fs->close(h.value), 0);
    EXPECT_EQ(table[3], 0xFF);

    // A program with all 20 handles in use gets error 4.
    for (int i = 3; i < 20; ++i) ASSERT_TRUE(fs->open("A.TXT", open_access::read).ok()) << i;
    // Three standard handles and the 17 opened in the loop fill the 20 entries. A duplicate needs
    // a free entry of its own, so it fails in the same way as an open.
    EXPECT_EQ(fs->open("A.TXT", open_access::read).error, dos_error::too_many_open_files);
    EXPECT_EQ(fs->duplicate(0).error, dos_error::too_many_open_files);

    // Going back to no PSP brings the internal table into use again. The first file is still open
    // and unread, so switching programs neither closed it nor moved its position.
    mem.set_current_psp(0);
    EXPECT_EQ(read_all(own.value), "a");
}

TEST_F(file_handles, standard_handles_are_the_console_streams) {
    fs->open_standard_handles();
    for (uint16_t h = 0; h < 3; ++h) {
        EXPECT_EQ(fs->host_descriptor(h), h);
        EXPECT_EQ(fs->device_information(h).value, device_info::character_device |
                                                       device_info::console_input |
                                                       device_info::console_output);
    }
    write_text(1, "out\r\n");
    write_text(2, "err\r\n");
    EXPECT_EQ(keys->output_utf8, "out\r\n");
    EXPECT_EQ(keys->error_utf8, "err\r\n");

    // The text lists what stands behind each handle, in the form a parent hands to a host child in
    // BRANNIX_HANDLES. Handle 0 becomes the null device, which has no host descriptor, hence -1
    // below.
    fs->open_standard_handles("0=nul,1=con");
    EXPECT_EQ(fs->device_information(0).value,
              device_info::character_device | device_info::null_device);
    EXPECT_EQ(fs->host_descriptor(0), -1);
}

TEST_F(file_handles, devices_are_found_by_name_in_any_folder) {
    folder("X");
    // A device name counts in any case, with a colon, with an extension and behind a folder. The
    // folder must exist, though, as the NODIR case below shows.
    for (const char* name : {"CON", "con:", "C:\\X\\CON.TXT", "\\x\\con"}) {
        auto h = fs->open(name, open_access::write);
        ASSERT_TRUE(h.ok()) << name;
        EXPECT_EQ(fs->device_information(h.value).value & device_info::character_device,
                  device_info::character_device);
        write_text(h.value, "*");
        fs->close(h.value);
    }
    EXPECT_EQ(keys->output_utf8, "****");
    EXPECT_EQ(fs->open("C:\\NODIR\\CON", open_access::write).error, dos_error::path_not_found);

    auto nul = fs->create("C:\\X\\NUL.TXT", 0);
    ASSERT_TRUE(nul.ok());
    // The null device reports every byte as written although it keeps none, so programs don't take
    // it for a full disk. Reads end at once and seeks stay at 0.
    EXPECT_EQ(write_text(nul.value, "gone"), 4);
    EXPECT_EQ(read_all(nul.value), "");
    EXPECT_EQ(fs->seek(nul.value, 100, seek_origin::start).value, 0u);
    EXPECT_EQ(host_listing("X"), std::vector<std::string>{});  // nothing was created
    EXPECT_EQ(fs->remove("NUL"), dos_error::access_denied);
}

TEST_F(file_handles, console_reads_a_cooked_line_with_echo) {
    auto con_in = fs->open("CON", open_access::read);
    ASSERT_TRUE(con_in.ok());
    keys->type("ab");
    keys->push_key(key::backspace);
    keys->type("c\r");
    uint8_t buf[3];
    // The edited line is "ac" plus CR LF, four bytes for a buffer of three. The rest is kept, so
    // the next read returns the LF without waiting for more keys.
    ASSERT_EQ(fs->read(con_in.value, buf).value, 3);  // a line is handed out in pieces
    EXPECT_EQ(std::string(buf, buf + 3), "ac\r");
    ASSERT_EQ(fs->read(con_in.value, buf).value, 1);
    EXPECT_EQ(buf[0], '\n');
    // The echo shows the keys as typed, not the finished line: backspace steps back, prints a
    // blank over the "b" and steps back again.
    EXPECT_EQ(keys->output_utf8, "ab\b \bc\r\n");

    keys->push_key(0x2C1A);  // Ctrl-Z at the start of a line: end of file
    // A read of 0 bytes is how DOS programs see the end of a file.
    EXPECT_EQ(fs->read(con_in.value, buf).value, 0);
    keys->type("xy");
    keys->push_key(0x2C1A);  // Ctrl-Z after text: the text, without CR LF
    EXPECT_EQ(read_all(con_in.value), "xy");
    EXPECT_EQ(fs->read(con_in.value, buf).value, 0);  // the script has ended
}

TEST_F(file_handles, console_lines_stop_at_the_dos_buffer_size) {
    auto con_in = fs->open("CON", open_access::read);
    ASSERT_TRUE(con_in.ok());
    keys->type(std::string(200, 'k') + "\r");
    std::string line;
    // The buffer holds more than the 200 typed characters, so the cut comes from the console's own
    // line limit: 126 characters and CR LF make 128 bytes.
    uint8_t buf[256];
    auto r = fs->read(con_in.value, buf);
    line.assign(buf, buf + r.value);
    EXPECT_EQ(line, std::string(126, 'k') + "\r\n");
}

TEST_F(file_handles, raw_console_reads_take_keys_without_echo) {
    auto con_in = fs->open("CON", open_access::read);
    ASSERT_TRUE(con_in.ok());
    uint16_t info = fs->device_information(con_in.value).value;
    // Only the low byte is passed back with the raw bit added. A set bit in the high byte is
    // refused with invalid_data, as the call with 0x100 shows.
    EXPECT_EQ(fs->set_device_information(con_in.value, (info & 0xFF) | device_info::raw_mode), 0);
    EXPECT_TRUE(fs->device_information(con_in.value).value & device_info::raw_mode);
    EXPECT_EQ(fs->set_device_information(con_in.value, 0x100), dos_error::invalid_data);
    keys->type("q");
    keys->push_key(key::f1);
    uint8_t buf[3];
    // Raw reads don't wait for Enter. The three bytes are "q" and the pair that stands for F1,
    // since a key without a character takes two bytes.
    ASSERT_EQ(fs->read(con_in.value, buf).value, 3);
    EXPECT_EQ(buf[0], 'q');
    EXPECT_EQ(buf[1], 0);
    EXPECT_EQ(buf[2], 0x3B);  // F1's scan code follows the zero
    EXPECT_EQ(keys->output_utf8, "");
}

TEST_F(file_handles, file_information_carries_the_drive_and_the_written_bit) {
    std::string d = outside_folder();
    mount('D', d);
    auto h = fs->create("D:\\NEW.TXT", 0);
    ASSERT_TRUE(h.ok());
    // The low bits hold the drive, counted from A as 0, so D is 3. Bit 0x40 means not yet written,
    // and the first write clears it.
    EXPECT_EQ(fs->device_information(h.value).value, 0x40 | 3);
    write_text(h.value, "x");
    EXPECT_EQ(fs->device_information(h.value).value, 3);
    EXPECT_EQ(fs->drive_is_remote(4).value, false);
}

TEST_F(file_handles, file_times_set_on_a_handle_stay_after_writing) {
    put("T.TXT", "t");
    auto h = fs->open("T.TXT", open_access::read_write);
    ASSERT_TRUE(h.ok());
    // DOS packs the time as hours, minutes and seconds halved, so the 3 here stands for 6 seconds.
    // The date holds the years since 1980, the month and the day.
    file_time when{uint16_t((4 << 11) | (5 << 5) | 3),
                   uint16_t(((2001 - 1980) << 9) | (2 << 5) | 3)};
    EXPECT_EQ(fs->set_file_time(h.value, when), 0);
    auto got = fs->get_file_time(h.value);
    EXPECT_EQ(got.value.time, when.time);
    EXPECT_EQ(got.value.date, when.date);
    // Writing would normally give the host file the present time. A time set through the handle
    // has to outlast both this write and the close.
    write_text(h.value, "more");
    fs->close(h.value);
    struct stat st {};
    ASSERT_EQ(stat((drive_c + "/T.TXT").c_str(), &st), 0);
    struct tm t {};
    // DOS times carry no zone and are taken as local time, so the host's stamp is converted with
    // localtime_r before comparing.
    localtime_r(&st.st_mtime, &t);
    EXPECT_EQ(t.tm_year + 1900, 2001);
    EXPECT_EQ(t.tm_mon + 1, 2);
    EXPECT_EQ(t.tm_mday, 3);
    EXPECT_EQ(t.tm_hour, 4);
    EXPECT_EQ(t.tm_min, 5);
    EXPECT_EQ(t.tm_sec, 6);

    dos_find_data f;
    ASSERT_EQ(fs->find_first("T.TXT", 0, f), 0);
    EXPECT_EQ(f.time, when.time);
    EXPECT_EQ(f.date, when.date);
    EXPECT_EQ(f.size, 4u);  // "more" over "t"
}

TEST_F(file_handles, writing_a_file_sets_its_archive_bit_again) {
    put("BACKED.UP", "x");
    // This stores the attributes with no bits set, archive included. Host file systems without
    // extended attributes can't hold that state, so the test is skipped there.
    if (!set_dos_xattr("BACKED.UP", "0x00")) GTEST_SKIP() << "no extended attributes here";
    EXPECT_EQ(fs->get_attributes("BACKED.UP").value, 0);
    auto h = fs->open("BACKED.UP", open_access::write);
    ASSERT_TRUE(h.ok());
    fs->close(h.value);
    EXPECT_EQ(fs->get_attributes("BACKED.UP").value, 0);  // opened, not written
    h = fs->open("BACKED.UP", open_access::write);
    write_text(h.value, "y");
    fs->close(h.value);
    EXPECT_EQ(fs->get_attributes("BACKED.UP").value, attribute::archive);
}

TEST_F(file_handles, append_mode_writes_at_the_end_whoever_else_writes) {
    put("LOG.TXT", "start\n");
    // A second machine on the same folder, as a second shell would be.
    memory other_mem;
    // The second machine has its own memory, console and handles; the host folder is all the two
    // share. Neither can learn the other's position, so the end must be found anew at each write.
    console other_con(other_mem, std::make_unique<headless_backend>(), cp());
    file_system other(other_mem, other_con, cp());
    drive_config c;
    c.letter = 'C';
    c.host_folder = drive_c;
    other.mount(c);
    // Drives count from A as 0, so 2 is C, where the plain name LOG.TXT is then looked up.
    other.select_drive(2);

    auto mine = fs->open("LOG.TXT", open_access::write);
    auto theirs = other.open("LOG.TXT", open_access::write);
    ASSERT_TRUE(mine.ok() && theirs.ok());
    EXPECT_EQ(fs->set_append_mode(mine.value), 0);
    EXPECT_EQ(other.set_append_mode(theirs.value), 0);
    auto dup = fs->duplicate(mine.value);  // shares the mode
    ASSERT_TRUE(dup.ok());
    auto write_other = [&](std::string_view text) {
        other.write(theirs.value,
                    std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    };
    // Both files were opened at position 0, so without append mode this would overwrite the "st"
    // of "start", and the two writers would go on overwriting each other.
    write_text(mine.value, "a\n");
    write_other("b\n");
    write_text(dup.value, "c\n");
    fs->seek(mine.value, 0, seek_origin::start);  // a seek does not move where writes go
    write_other("d\n");
    write_text(mine.value, "e\n");
    fs->close(mine.value);
    fs->close(dup.value);
    other.close(theirs.value);
    EXPECT_EQ(host_content("LOG.TXT"), "start\na\nb\nc\nd\ne\n");
    EXPECT_EQ(fs->set_append_mode(mine.value), dos_error::invalid_handle);
}

}  // namespace
}  // namespace platform
