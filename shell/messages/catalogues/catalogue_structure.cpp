/*
 * Checks that catalogues fit the structure the shell relies on. One check looks at the key tables
 * of a single catalogue; the other walks a translation and its reference side by side, reduces
 * each prompt to a key_table_form and each format string to its list of conversions, and compares
 * the results. The first difference throws a catalogue_error, and a check that passes returns
 * nothing and changes nothing. Both expect entries as parse_source delivers them, with one answer
 * for each key.
 */
#include "shell/messages/catalogues/catalogue_structure.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

namespace catalogue {

namespace {

bool is_digit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

// A key below the blank is a control key (Enter, Esc, Ctrl-C ...): its
// answer is the shell's behaviour, the same in every language.
bool is_control_key(source_char key) {
    // Ignores is_byte, so a control key written as \x0D counts just like one written as \r.
    return key.value < 0x20;
}

// Used in error messages only: a long d with two stars reads "%**ld", and a kind of 0, where the
// format stopped after its percent sign, reads "%<end>".
std::string describe(const conversion& c) {
    std::string text = "%";
    text += std::string(size_t(c.star_count), '*');
    if (c.is_long) text += 'l';
    text += c.kind ? std::string(1, c.kind) : std::string("<end>");
    return text;
}

std::string describe(const std::vector<conversion>& list) {
    if (list.empty()) return "none";
    std::string text;
    for (const conversion& c : list) text += (text.empty() ? "" : " ") + describe(c);
    return text;
}

std::string describe_key(source_char key) {
    static constexpr char digits[] = "0123456789ABCDEF";
    if (is_control_key(key) || key.is_byte || key.value >= 0x7F)
        return std::string("\\x") + digits[(key.value >> 4) & 0xF] + digits[key.value & 0xF];
    return std::string(1, char(key.value));
}

std::string where(std::string_view file_name, const source_entry& entry) {
    return std::string(file_name) + ":" + std::to_string(entry.line) + ": message " +
           std::to_string(entry.id);
}

// What two languages must share in a key table. Sets drop the order, the number of keys and the
// letters themselves, so keys "tn\r" with answers "121" have the same form as "yYnN\r" with
// "11221": answers 1 and 2, letters for both, and Enter giving 1.
struct key_table_form {
    std::set<uint8_t> answers;                            // all the table gives
    std::set<uint8_t> letter_answers;                     // given by printable keys
    std::set<std::pair<char32_t, uint8_t>> control_keys;  // control key and its answer
    bool operator==(const key_table_form&) const = default;
};

key_table_form form_of(const source_entry& entry) {
    key_table_form form;
    for (size_t i = 0; i < entry.keys.size(); ++i) {
        // Relies on the equal counts that read_prompt_table enforces; a shorter answer list would
        // be read past its end.
        uint8_t answer = entry.answers[i];
        form.answers.insert(answer);
        if (is_control_key(entry.keys[i]))
            form.control_keys.insert({entry.keys[i].value, answer});
        else
            form.letter_answers.insert(answer);
    }
    return form;
}

std::string describe(const key_table_form& form) {
    std::string text = "answers";
    for (uint8_t a : form.answers) text += " " + std::to_string(a);
    text += ", letters for";
    for (uint8_t a : form.letter_answers) text += " " + std::to_string(a);
    text += ", control keys";
    for (const auto& [key, answer] : form.control_keys)
        text += " " + describe_key({key, false}) + "=" + std::to_string(answer);
    return text;
}

}  // namespace

std::vector<conversion> conversions_of(const source_text& format) {
    // Mirrors the shell's formatter: %, optional 0, optional -, a width of
    // digits or *, optional . and a precision of digits or *, optional l,
    // optional F before s, then the conversion character.
    std::vector<conversion> list;
    // Gives 0 past the end, so the scan below can look ahead without testing the length at each
    // step.
    auto at = [&](size_t i) { return i < format.size() ? format[i].value : char32_t(0); };
    for (size_t i = 0; i < format.size(); ++i) {
        // A percent sign written as a byte, \x25, does not start a conversion here.
        if (format[i].is_byte || format[i].value != U'%') continue;
        conversion c{0, false, 0};
        ++i;
        if (at(i) == U'0') ++i;
        if (at(i) == U'-') ++i;
        if (at(i) == U'*') {
            ++c.star_count;
            ++i;
        } else {
            while (is_digit(at(i))) ++i;
        }
        if (at(i) == U'.') {
            ++i;
            if (at(i) == U'*') {
                ++c.star_count;
                ++i;
            } else {
                while (is_digit(at(i))) ++i;
            }
        }
        if (at(i) == U'l') {
            c.is_long = true;
            ++i;
        }
        // The F is dropped only before s, so "%Fs" and "%s" compare equal; before anything else F
        // is itself the conversion character.
        if (at(i) == U'F' && at(i + 1) == U's') ++i;
        // The index stays on the conversion character and the loop steps past it, so in "%%" the
        // second sign does not start another conversion. "%-5ld %*s" gives a long d without stars,
        // then an s with one star.
        char32_t kind = at(i);
        // A character outside ASCII may not fit in a char, so all of them share the mark '?'.
        c.kind = kind < 0x80 ? char(kind) : '?';
        list.push_back(c);
    }
    return list;
}

void check_key_tables(const std::vector<source_entry>& entries, std::string_view file_name) {
    for (const source_entry& entry : entries) {
        if (!entry.is_prompt) continue;
        // Compares each key with those before it; the limit of 255 keys keeps this cheap.
        for (size_t i = 0; i < entry.keys.size(); ++i)
            for (size_t j = 0; j < i; ++j)
                if (entry.keys[i] == entry.keys[j])
                    throw catalogue_error(where(file_name, entry) + ": the key " +
                                          describe_key(entry.keys[i]) +
                                          " stands twice in the key table");
    }
}

void check_same_structure(const std::vector<source_entry>& reference,
                          std::string_view reference_name,
                          const std::vector<source_entry>& translation,
                          std::string_view file_name) {
    std::string against = std::string(" (as in ") + std::string(reference_name) + ")";
    // Must come first: the loop below indexes the translation by the reference's numbers and would
    // run past the end of a shorter one.
    if (translation.size() != reference.size())
        throw catalogue_error(std::string(file_name) + ": " + std::to_string(translation.size()) +
                              " messages where there must be " + std::to_string(reference.size()) +
                              against);
    for (size_t id = 0; id < reference.size(); ++id) {
        const source_entry& model = reference[id];
        const source_entry& entry = translation[id];
        std::string place = where(file_name, entry);
        if (entry.absent != model.absent)
            throw catalogue_error(
                place + (model.absent ? ": must be absent" : ": must not be absent") + against);
        // Both are absent here, so there is no key table or text to compare.
        if (entry.absent) continue;
        if (entry.is_prompt != model.is_prompt)
            throw catalogue_error(place +
                                  (model.is_prompt ? ": must be a prompt with a key table"
                                                   : ": must not have a key table") +
                                  against);
        if (entry.is_prompt && !(form_of(entry) == form_of(model)))
            throw catalogue_error(place + ": key table with " + describe(form_of(entry)) +
                                  " where it must have " + describe(form_of(model)) + against);
        // Placed after the other tests, so help messages must still match in being absent and in
        // their key tables; only their conversions are left out. Both bounds belong to the range.
        if (id >= first_help_message && id <= last_help_message) continue;
        std::vector<conversion> expected = conversions_of(model.text);
        std::vector<conversion> found = conversions_of(entry.text);
        // The lists compare in order, because arguments are taken by position: "%s %d" is refused
        // where the reference has "%d %s".
        if (found != expected)
            throw catalogue_error(place + ": conversions " + describe(found) +
                                  " where there must be " + describe(expected) + against);
    }
}

}  // namespace catalogue
