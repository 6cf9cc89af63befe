#include "platform/history_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/code_page.h"

namespace platform {

namespace {

// Only the end of a very large file is read: the history keeps a few
// hundred lines at most.
constexpr off_t largest_read = 1 << 20;

// The line as code page bytes, or none when it is no text of the page.
std::optional<std::string> page_text(std::string_view utf8, const code_page& cp) {
    std::string bytes;
    while (!utf8.empty()) {
        const utf8_sequence seq = decode_utf8(utf8);
        if (seq.length == 0 || !seq.scalar || *seq.scalar < 0x20 || *seq.scalar == 0x7F)
            return std::nullopt;
        const uint8_t byte = cp.from_unicode(*seq.scalar, 0);
        if (byte < 0x20 || cp.to_unicode(byte) != *seq.scalar) return std::nullopt;
        bytes += char(byte);
        utf8.remove_prefix(seq.length);
    }
    return bytes;
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(size_t(n));
    }
    return true;
}

}  // namespace

history_file_contents read_history_file(const std::string& host_path, const code_page& cp,
                                        size_t longest) {
    history_file_contents contents;
    const int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        contents.unreadable = errno != ENOENT;
        return contents;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        contents.unreadable = true;
        return contents;
    }
    const bool cut = st.st_size > largest_read;
    if (cut) lseek(fd, st.st_size - largest_read, SEEK_SET);
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) contents.unreadable = true;
        if (n <= 0) break;
        data.append(buffer, size_t(n));
    }
    ::close(fd);

    size_t start = 0;
    if (cut) start = data.find('\n') == std::string::npos ? data.size() : data.find('\n') + 1;
    while (start < data.size()) {
        size_t end = data.find('\n', start);
        if (end == std::string::npos) end = data.size();
        std::string_view line(data.data() + start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        auto text = page_text(line, cp);
        if (text && !text->empty() && text->size() <= longest) contents.lines.push_back(*text);
        start = end + 1;
    }
    return contents;
}

namespace {

// The file a link names, so that the new file is renamed over it and not
// over the link (a history kept with the user's dotfiles stays there).
std::string file_behind_links(const std::string& host_path) {
    char* resolved = ::realpath(host_path.c_str(), nullptr);
    if (!resolved) return host_path;
    std::string target(resolved);
    std::free(resolved);
    return target;
}

}  // namespace

bool write_history_file(const std::string& given_path, const std::vector<std::string>& lines,
                        const code_page& cp) {
    const std::string host_path = file_behind_links(given_path);
    std::string data;
    for (const std::string& line : lines) data += cp.to_utf8(line) + "\n";
    std::string temporary = host_path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return false;
    // The history is the user's own: nobody else reads it.
    fchmod(fd, S_IRUSR | S_IWUSR);
    const bool written = write_all(fd, data) && fsync(fd) == 0;
    if (::close(fd) != 0 || !written || ::rename(temporary.c_str(), host_path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace platform
