/*
 * Converts a message catalogue between its text form and a list of entries. Reading cuts the
 * source into lines and gives each to a fresh line_reader, whose cursor moves forward as numbers,
 * keywords and quoted pieces are consumed; the entry last added stays open, so later lines that
 * start with a quote add to its text. A fault throws catalogue_error, so a caller gets the whole
 * list or nothing. Writing goes the other way and picks escapes and line breaks that the reader
 * accepts.
 */
#include "shell/messages/catalogues/catalogue_source.h"


#include "platform/code_page.h"

namespace catalogue {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Gives -1 for anything but a hexadecimal digit, including the '\0' that peek() returns at the end
// of a line, so escape() only has to test the sign.
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads one line of a source; every fault names the file and the line.
class line_reader {
  public:
    // Keeps views, not copies: the line and the file name must outlive the reader.
    line_reader(std::string_view line, std::string_view file_name, int number)
        : line_(line), file_name_(file_name), number_(number) {}

    // Being noreturn lets escape() end its default case here without returning a value.
    [[noreturn]] void fail(const std::string& what) const {
        throw catalogue_error(std::string(file_name_) + ":" + std::to_string(number_) + ": " +
                              what);
    }

    void skip_blanks() {
        while (pos_ < line_.size() && is_blank(line_[pos_])) ++pos_;
    }
    bool at_end() const { return pos_ >= line_.size(); }
    // The '\0' at the end matches no quote, colon or digit, so callers can compare the result
    // without testing for the end first.
    char peek() const { return at_end() ? '\0' : line_[pos_]; }

    // A word of letters, such as "keys" or "absent".
    std::string_view word() {
        // With no lower-case letter at the cursor the result is empty; it then equals no keyword,
        // and the caller reports the fault.
        size_t start = pos_;
        while (pos_ < line_.size() && line_[pos_] >= 'a' && line_[pos_] <= 'z') ++pos_;
        return line_.substr(start, pos_ - start);
    }

    unsigned long number() {
        unsigned long value = 0;
        size_t start = pos_;
        while (pos_ < line_.size() && is_digit(line_[pos_])) {
            value = value * 10 + unsigned(line_[pos_] - '0');
            // Tested after each digit, so the value never passes 655359 and a long run of digits
            // cannot overflow. It also lets parse_source narrow the number to 16 bits.
            if (value > 0xFFFF) fail("message number too large");
            ++pos_;
        }
        // Also reached by a line that starts with neither a digit, a quote nor '#', since
        // parse_source takes every such line for a new message.
        if (pos_ == start) fail("expected a message number");
        return value;
    }

    void expect(char c, const char* what) {
        if (peek() != c) fail(std::string("expected ") + what);
        ++pos_;
    }

    // A quoted piece, its escapes resolved, appended to `out`.
    void quoted(source_text& out) {
        expect('"', "a quoted text");
        for (;;) {
            // The reader holds a single line, so a piece cannot run on into the next one; a longer
            // text is written as several pieces.
            if (at_end()) fail("the text is not closed by a double quote");
            // Where char is signed, a UTF-8 byte of 0x80 or more would be negative and would pass
            // for a control character below.
            unsigned char c = static_cast<unsigned char>(line_[pos_]);
            if (c == '"') {
                ++pos_;
                return;
            }
            if (c == '\\') {
                // escape() consumes the character after the backslash too, so an escaped quote
                // does not close the piece.
                out.push_back(escape());
            } else if (c < 0x20 || c == 0x7F) {
                fail("a control character inside a text must be written as an escape");
            } else {
                out.push_back({utf8_scalar(), false});
            }
        }
    }

  private:
    source_char escape() {
        ++pos_;  // the backslash
        char c = peek();
        // A backslash that ends the line puts the cursor past the end, but c is then '\0' and the
        // default case throws before another read.
        ++pos_;
        switch (c) {
            case 'n':
                return {U'\n', false};
            case 'r':
                return {U'\r', false};
            case 't':
                return {U'\t', false};
            case '\\':
                return {U'\\', false};
            case '"':
                return {U'"', false};
            case 'x': {
                int high = hex_value(peek());
                // The second digit lies beyond what peek() sees, so it needs its own bounds test.
                // For \x92 the digits 9 and 2 give 9 * 16 + 2 = 146, marked as a byte so that it
                // is not converted later.
                int low = pos_ + 1 < line_.size() ? hex_value(line_[pos_ + 1]) : -1;
                if (high < 0 || low < 0) fail("\\x must be followed by two hexadecimal digits");
                pos_ += 2;
                char32_t byte = char32_t(high * 16 + low);
                if (byte == 0) fail("a text cannot hold a NUL: each text ends at its NUL");
                return {byte, true};
            }
            default:
                fail(std::string("unknown escape \\") + (c ? std::string(1, c) : std::string()));
        }
    }

    // Decodes one UTF-8 sequence strictly: no overlong forms, no surrogates.
    char32_t utf8_scalar() {
        auto byte = [&](size_t at) { return static_cast<unsigned char>(line_[at]); };
        unsigned char lead = byte(pos_);
        // The high bits of the lead byte give the length; 0 marks a byte that cannot start a
        // sequence, such as a continuation byte.
        size_t length = lead < 0x80             ? 1
                        : (lead & 0xE0) == 0xC0 ? 2
                        : (lead & 0xF0) == 0xE0 ? 3
                        : (lead & 0xF8) == 0xF0 ? 4
                                                : 0;
        if (length == 0 || pos_ + length > line_.size()) fail("invalid UTF-8");
        // The shifted mask keeps the payload bits of the lead: 0x1F, 0x0F or 0x07 for lengths 2, 3
        // and 4. For C5 82 the lead gives 5, and the loop makes (5 << 6) | 2 = 0x142.
        char32_t scalar = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t i = 1; i < length; ++i) {
            if ((byte(pos_ + i) & 0xC0) != 0x80) fail("invalid UTF-8");
            scalar = (scalar << 6) | (byte(pos_ + i) & 0x3F);
        }
        // The smallest scalar that needs each length, indexed by length. C0 80 decodes to 0, which
        // is below 0x80, and is refused as overlong.
        static constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (scalar < shortest[length] || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar < 0xE000))
            fail("invalid UTF-8");
        pos_ += length;
        return scalar;
    }

    std::string_view line_;
    std::string_view file_name_;
    int number_;
    size_t pos_ = 0;
};

// Reads the quoted pieces that make up the rest of a line into `text`.
int read_pieces(line_reader& reader, source_text& text) {
    // Counts pieces rather than characters, so that an empty text written as "" can be told from a
    // missing one.
    int pieces = 0;
    for (;;) {
        reader.skip_blanks();
        if (reader.at_end()) return pieces;
        reader.quoted(text);
        ++pieces;
    }
}

// Leaves the reader after the answers; the question is read by the caller. Keys and answers pair
// up by position: keys "tn" with answers "12" give t the answer 1 and n the answer 2.
void read_prompt_table(line_reader& reader, source_entry& entry) {
    reader.skip_blanks();
    reader.quoted(entry.keys);
    reader.skip_blanks();
    if (reader.word() != "answers") reader.fail("expected answers \"...\" after the keys");
    reader.skip_blanks();
    source_text codes;
    reader.quoted(codes);
    // The answers pass through the ordinary text reader, so a digit written as a \x escape arrives
    // as a byte and is refused.
    for (source_char c : codes) {
        if (c.is_byte || c.value < U'0' + lowest_answer || c.value > U'0' + highest_answer)
            reader.fail("an answer is one of the digits 1 (yes), 2 (no), 3 (all), 4 (quit)");
        entry.answers.push_back(uint8_t(c.value - U'0'));
    }
    if (entry.keys.empty()) reader.fail("a prompt needs at least one key");
    if (entry.keys.size() > max_prompt_keys) reader.fail("a prompt has at most 255 keys");
    if (entry.answers.size() != entry.keys.size())
        reader.fail("a prompt needs one answer for each of its " +
                    std::to_string(entry.keys.size()) + " keys");
}

std::string entry_label(const source_entry& entry) {
    return "message " + std::to_string(entry.id);
}

}  // namespace

std::vector<source_entry> parse_source(std::string_view source, std::string_view file_name) {
    std::vector<source_entry> entries;
    int pieces = 0;  // quoted pieces read for the last entry
    // Only the next message or the end of the file shows that no text will follow, so the fault
    // names the line reached by then, not the line where the entry starts.
    auto finish_entry = [&](const line_reader& reader) {
        if (!entries.empty() && !entries.back().absent && pieces == 0)
            reader.fail(entry_label(entries.back()) +
                        (entries.back().is_prompt ? " has no question" : " has no text"));
    };

    // A UTF-8 byte order mark would otherwise be read as the start of the first message number.
    if (source.starts_with("\xEF\xBB\xBF")) source.remove_prefix(3);
    int line_number = 0;
    while (!source.empty()) {
        size_t end = source.find('\n');
        std::string_view line = source.substr(0, end);
        // The last line may lack its newline; find() then gives npos and the rest of the source is
        // used up, which ends the loop.
        source.remove_prefix(end == std::string_view::npos ? source.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        ++line_number;

        line_reader reader(line, file_name, line_number);
        reader.skip_blanks();
        // Blank and comment lines do not close the open entry, so they may stand between the
        // pieces of one text.
        if (reader.at_end() || reader.peek() == '#') continue;

        if (reader.peek() == '"') {
            if (entries.empty()) reader.fail("a text continues no message");
            if (entries.back().absent) reader.fail(entry_label(entries.back()) + " is absent");
            pieces += read_pieces(reader, entries.back().text);
            continue;
        }

        finish_entry(reader);
        source_entry entry;
        entry.line = line_number;
        unsigned long id = reader.number();
        // Keeps each id equal to its index in the list, which rules out gaps, repeats and
        // reordering: after messages 0 and 1, a 3 is refused because 2 was due.
        if (id != entries.size())
            reader.fail("message " + std::to_string(id) + " where message " +
                        std::to_string(entries.size()) +
                        " was due: messages are numbered from 0 with no gaps");
        entry.id = uint16_t(id);
        reader.skip_blanks();
        reader.expect(':', "':' after the message number");
        reader.skip_blanks();
        // With nothing after the colon this is a plain message whose text starts on a later line.
        if (!reader.at_end() && reader.peek() != '"') {
            std::string_view word = reader.word();
            if (word == "absent") {
                entry.absent = true;
                reader.skip_blanks();
                if (!reader.at_end()) reader.fail("nothing may follow absent");
            } else if (word == "keys") {
                entry.is_prompt = true;
                read_prompt_table(reader, entry);
            } else {
                reader.fail("expected a quoted text, keys or absent");
            }
        }
        // Starts the count afresh for this entry; continuation lines add to it until finish_entry
        // tests it.
        pieces = entry.absent ? 0 : read_pieces(reader, entry.text);
        entries.push_back(std::move(entry));
    }
    // An empty line that only carries the file name and the last line number for faults found at
    // the end.
    line_reader end_of_file("", file_name, line_number);
    finish_entry(end_of_file);
    if (entries.empty()) end_of_file.fail("the catalogue holds no messages");
    return entries;
}

namespace {

// A byte must be written as \x even when it has a letter escape or is printable, or it would come
// back as a character to be converted. Other control characters use \x as well, since the reader
// refuses them raw.
void append_escaped(std::string& out, source_char c) {
    bool control = c.value < 0x20 || c.value == 0x7F;
    if (c.is_byte || (control && c.value != U'\n' && c.value != U'\r' && c.value != U'\t')) {
        static constexpr char digits[] = "0123456789ABCDEF";
        out += "\\x";
        out += digits[(c.value >> 4) & 0xF];
        out += digits[c.value & 0xF];
        return;
    }
    switch (c.value) {
        case U'\n':
            out += "\\n";
            return;
        case U'\r':
            out += "\\r";
            return;
        case U'\t':
            out += "\\t";
            return;
        case U'\\':
            out += "\\\\";
            return;
        case U'"':
            out += "\\\"";
            return;
        default:
            platform::append_utf8(out, c.value);
    }
}

std::string quoted(const source_text& text, size_t from, size_t to) {
    std::string out = "\"";
    for (size_t i = from; i < to; ++i) append_escaped(out, text[i]);
    return out + "\"";
}

// The text as quoted pieces, one per line of the text; every piece but the
// first goes on a line of its own indented by `indent`, the first too when
// `first_on_new_line` is set.
void append_pieces(std::string& out, const source_text& text, bool first_on_new_line,
                   size_t indent) {
    // The loop body runs once even for an empty text and writes "", without which the reader would
    // report a missing text. A text of a, newline, b becomes the pieces "a\n" and "b".
    size_t start = 0;
    bool new_line = first_on_new_line;
    do {
        // Only a newline character splits the text; a byte 0x0A differs in is_byte and stays
        // inside its piece.
        size_t end = start;
        while (end < text.size() && !(text[end] == source_char{U'\n', false})) ++end;
        if (end < text.size()) ++end;  // the newline ends its piece
        if (new_line) out += "\n" + std::string(indent, ' ');
        out += quoted(text, start, end);
        new_line = true;
        start = end;
    } while (start < text.size());
}

}  // namespace

std::string format_source(const std::vector<source_entry>& entries) {
    std::string out;
    for (const source_entry& entry : entries) {
        std::string head = std::to_string(entry.id) + ": ";
        out += head;
        if (entry.absent) {
            out += "absent\n";
            continue;
        }
        if (entry.is_prompt) {
            std::string codes;
            for (uint8_t answer : entry.answers) codes += char('0' + answer);
            out +=
                "keys " + quoted(entry.keys, 0, entry.keys.size()) + " answers \"" + codes + "\"";
        }
        // The question of a prompt starts on a new line, below its key table. The indent is the
        // width of the head, 4 for "12: ", so the pieces line up.
        append_pieces(out, entry.text, entry.is_prompt, head.size());
        out += "\n";
    }
    return out;
}

}  // namespace catalogue
