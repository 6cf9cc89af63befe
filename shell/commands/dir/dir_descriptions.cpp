/*
 * Looks up one entry's text in an open DESCRIPT.ION handle and cuts it into printable pieces.
 * find_description rewinds the handle and pulls bytes through a byte_reader, comparing names with
 * the key until one matches or the bytes run out. A lookup leaves the handle wherever its last
 * buffered read stopped, so each call has to start with the seek. description_pieces works on the
 * returned text alone.
 */
#include "shell/commands/dir/dir_descriptions.h"

#include <array>

#include "shell/state/shell_state.h"

namespace shell {

namespace {

constexpr uint8_t cr = 0x0D, lf = 0x0A, end_of_text = 0x04, end_of_file = 0x1A;

bool is_space(int c) {
    return c == ' ' || c == '\t' || c == cr || c == lf || c == '\v' || c == '\f';
}
bool ends_line(int c) {
    return c == cr || c == lf;
}
bool ends_text(int c) {
    return c == end_of_text || c == end_of_file;
}

char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 32) : c;
}

bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

// The file byte by byte, through a small buffer; a read error reads as
// the end of the file.
class byte_reader {
  public:
    byte_reader(platform::file_system& fs, uint16_t handle) : fs_(fs), handle_(handle) {}

    // The next byte, or -1 at the end.
    int next() {
        if (at_ == used_) {
            if (ended_) return -1;
            auto got = fs_.read(handle_, buffer_);
            if (!got.ok() || got.value == 0) {
                ended_ = true;
                return -1;
            }
            used_ = got.value;
            at_ = 0;
        }
        // A byte widens to 0 to 255, so it can't be confused with the -1 that marks the end.
        return buffer_[at_++];
    }
    // Drops the rest of the line, its CR or LF included.
    void skip_line() {
        // Of a CR LF pair only the CR is consumed here; find_description drops the LF as leading
        // whitespace of the next line.
        for (int c = next(); c >= 0 && !ends_line(c); c = next()) {
        }
    }

  private:
    platform::file_system& fs_;
    uint16_t handle_;
    std::array<uint8_t, 512> buffer_{};
    size_t used_ = 0, at_ = 0;
    bool ended_ = false;
};

}  // namespace

std::optional<std::string> find_description(shell_state& sh, uint16_t handle,
                                            std::string_view key) {
    platform::file_system& fs = sh.files();
    if (!fs.seek(handle, 0, platform::seek_origin::start).ok()) return std::nullopt;
    byte_reader in(fs, handle);
    for (;;) {
        int c = in.next();
        while (c >= 0 && is_space(c)) c = in.next();
        if (c < 0) return std::nullopt;
        std::string word;
        while (c >= 0 && !is_space(c) && !ends_text(c)) {
            // Past 127 characters the byte is read but not stored, so c still ends on the real
            // delimiter.
            if (word.size() < description_limit) word += char(c);
            c = in.next();
        }
        if (!same_key(word, key)) {
            // If CR or LF ended the name, its line is already consumed, and skipping here would
            // swallow the following one.
            if (c >= 0 && !ends_line(c)) in.skip_line();
            continue;
        }
        std::string text;
        // A name alone on its line has an empty description; the next line
        // belongs to another name.
        if (c < 0 || ends_line(c)) return text;
        if (ends_text(c)) {
            in.skip_line();
            return text;
        }
        c = in.next();
        while (c == ' ') c = in.next();
        while (c >= 0 && !ends_line(c) && !ends_text(c)) {
            if (text.size() < description_limit) text += char(c);
            c = in.next();
        }
        if (ends_text(c)) in.skip_line();
        return text;
    }
}

std::vector<std::string> description_pieces(std::string_view text) {
    constexpr size_t piece = 35, shortest_break = 18;
    std::vector<std::string> pieces;
    auto space_at = [&](size_t k) { return k < text.size() && is_space(uint8_t(text[k])); };
    // At least 35 characters remain inside the loop, so removing up to 35 can't overrun. Exactly
    // 35 unbroken characters leave an empty last piece.
    while (text.size() > piece - 1) {
        size_t length = piece;
        for (size_t k = piece; k >= shortest_break; --k) {
            if (space_at(k)) {
                // A blank at index 20 gives a 21-character piece that keeps the blank; one at
                // index 35 is left out, which holds the piece to 35.
                length = k == piece ? piece : k + 1;
                break;
            }
        }
        pieces.emplace_back(text.substr(0, length));
        text.remove_prefix(length);
        while (!text.empty() && is_space(uint8_t(text[0]))) text.remove_prefix(1);
    }
    pieces.emplace_back(text);
    return pieces;
}

}  // namespace shell
