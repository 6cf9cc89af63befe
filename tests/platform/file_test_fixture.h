// A file system on a fresh temporary host folder mounted as C:, with a
// headless console, for the file-system tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/memory.h"

namespace platform {

// A new object is built for each test, so no host file, mount or memory content carries over to
// the next one. Tests prepare host files with put and folder, act through fs by DOS names, then
// check the outcome from the host side with host_content, host_exists or host_listing.
class file_system_fixture : public ::testing::Test {
protected:
    file_system_fixture() {
        // mkdtemp overwrites the X characters in place, so the pattern needs a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "dosfs-XXXXXX").string();
        base_ = mkdtemp(pattern.data());
        drive_c = base_ + "/drive";
        std::filesystem::create_directory(drive_c);
        auto backend = std::make_unique<headless_backend>();
        // The raw pointer has to be taken before the move, which leaves backend null.
        keys = backend.get();
        con = std::make_unique<console>(mem, std::move(backend), cp());
        fs = std::make_unique<file_system>(mem, *con, cp());
        drive_config c;
        c.letter = 'C';
        c.host_folder = drive_c;
        fs->mount(c);
        // Drives are numbered from A as 0, so C is 2.
        fs->select_drive(2);
    }
    ~file_system_fixture() override {
        // The file system goes before the folders it is mounted on are deleted.
        fs.reset();
        // Give back write permission taken away by a test before removing.
        for (auto& e : std::filesystem::recursive_directory_iterator(base_)) {
            // chmod follows links, so links are skipped to leave the mode of their targets alone.
            // A folder gets its search permission back before the iterator steps into it.
            if (!e.is_symlink()) chmod(e.path().c_str(), 0755);
        }
        std::filesystem::remove_all(base_);
    }

    static const code_page& cp() { return *code_page::find(code_page_us); }

    // A folder of its own next to the drive folder, outside every drive.
    std::string outside_folder() {
        std::string p = base_ + "/outside";
        std::filesystem::create_directories(p);
        return p;
    }

    // Creates missing parent folders and replaces an existing file. The temporary stream is closed
    // at the end of its statement, so the content is written before the test goes on. An absolute
    // host_relative would replace drive_c in the join and land outside the drive.
    void put(const std::string& host_relative, const std::string& content = "") {
        std::filesystem::path p = std::filesystem::path(drive_c) / host_relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }
    void folder(const std::string& host_relative) {
        std::filesystem::create_directories(std::filesystem::path(drive_c) / host_relative);
    }
    // A missing file gives an empty string, just as an empty file does; host_exists tells them
    // apart.
    std::string host_content(const std::string& host_relative) {
        std::ifstream in(std::filesystem::path(drive_c) / host_relative, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool host_exists(const std::string& host_relative) {
        return std::filesystem::exists(std::filesystem::path(drive_c) / host_relative);
    }
    std::vector<std::string> host_listing(const std::string& host_relative = "") {
        std::vector<std::string> names;
        for (auto& e :
             std::filesystem::directory_iterator(std::filesystem::path(drive_c) / host_relative)) {
            names.push_back(e.path().filename().string());
        }
        // Directory iteration has no defined order, so the names are sorted to compare with a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
    // False when the host file system keeps no extended attributes.
    bool set_dos_xattr(const std::string& host_relative, const std::string& value) {
        std::string p = drive_c + "/" + host_relative;
        return setxattr(p.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) == 0;
    }

    void mount(char letter, const std::string& folder, bool read_only = false, bool no_disk = false,
               const std::string& label = "") {
        drive_config d;
        d.letter = letter;
        d.host_folder = folder;
        d.read_only = read_only;
        d.no_disk = no_disk;
        d.volume_label = label;
        fs->mount(d);
    }

    // Everything a handle reads until the end.
    std::string read_all(uint16_t handle) {
        std::string out;
        uint8_t buf[64];
        for (;;) {
            auto r = fs->read(handle, buf);
            // An error ends the loop just as the end of the file does, and what was read so far is
            // returned. A file of 150 bytes arrives as 64, 64 and 22 bytes, then a read of 0 stops
            // it.
            if (!r.ok() || r.value == 0) break;
            out.append(reinterpret_cast<char*>(buf), r.value);
        }
        return out;
    }
    // The whole of the file a DOS name opens, or "<error N>".
    std::string read_named(const std::string& name) {
        auto h = fs->open(name, open_access::read);
        if (!h.ok()) return std::string("<error ") + std::to_string(h.error) + ">";
        std::string s = read_all(h.value);
        fs->close(h.value);
        return s;
    }
    uint16_t write_text(uint16_t handle, std::string_view text) {
        auto r = fs->write(handle,
                           std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        return r.ok() ? r.value : 0;
    }
    // The names a DOS search returns, in the order returned.
    std::vector<std::string> find_names(std::string_view pattern, uint8_t attributes) {
        std::vector<std::string> names;
        dos_find_data f;
        // The same f must go to every call, as find_next continues the search from it. A first
        // search that fails gives an empty list.
        for (uint16_t err = fs->find_first(pattern, attributes, f); err == 0;
             err = fs->find_next(f)) {
            names.push_back(f.name);
        }
        return names;
    }
    std::vector<std::string> lfn_find_names(std::string_view pattern, uint8_t allowed,
                                            uint8_t required = 0) {
        std::vector<std::string> names;
        lfn_find_data f;
        auto first = fs->lfn_find_first(pattern, allowed, required, f);
        if (!first.ok()) return names;
        do {
            // A long name "a long name" with short name "SHORT" is listed as "a long name|SHORT";
            // without a short name there is no bar.
            names.push_back(f.long_name + (f.short_name.empty() ? "" : "|" + f.short_name));
        } while (fs->lfn_find_next(first.value, f) == 0);
        fs->lfn_find_close(first.value);
        return names;
    }

    // Declared before con and fs, which are built on it, so it is destroyed after them.
    memory mem;
    std::string drive_c;
    // Borrowed from con, which owns the backend; valid only while con lives.
    headless_backend* keys = nullptr;
    std::unique_ptr<console> con;
    std::unique_ptr<file_system> fs;

private:
    std::string base_;
};

}  // namespace platform
