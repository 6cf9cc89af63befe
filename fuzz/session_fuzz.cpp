// The whole shell fed a scripted session: typed text and editing keys,
// Enter ending each line, run against the virtual screen until the keys
// are used up or EXIT. Bytes 80h-9Fh stand for the keys that are not
// characters; the rest are typed as they are (LF is Enter).
#include <array>
#include <string>

#include "fuzz_shell.h"
#include "platform/console.h"
#include "platform/machine.h"

namespace {

namespace key = platform::key;

// Turns the input into keystrokes, queues them all before the shell starts, then runs the shell
// and checks where the cursor ended. This table is indexed by the byte less 80h, so its 32 entries
// cover 80h to 9Fh exactly: 80h gives Enter, 9Fh the character FFh. The order is part of the input
// format, and moving an entry changes what existing seeds type. Since that range is taken,
// character 80h can be typed only through its entry here, by byte 9Dh.
constexpr std::array<uint16_t, 32> special_keys = {key::enter,
                                                   key::escape,
                                                   key::backspace,
                                                   key::tab,
                                                   key::ctrl_c,
                                                   key::f1,
                                                   key::f2,
                                                   key::f3,
                                                   key::f4,
                                                   key::f5,
                                                   key::f6,
                                                   key::f7,
                                                   key::f8,
                                                   key::f9,
                                                   key::f10,
                                                   key::home,
                                                   key::up,
                                                   key::page_up,
                                                   key::left,
                                                   key::right,
                                                   key::end,
                                                   key::down,
                                                   key::page_down,
                                                   key::insert,
                                                   key::del,
                                                   key::ctrl_left,
                                                   key::ctrl_right,
                                                   key::ctrl_break,
                                                   key::of_char(0x1A),
                                                   key::of_char(0x80),
                                                   key::of_char(0xA5),
                                                   key::of_char(0xFF)};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Twice the default budget of keyboard looks and writes before the console reports a Ctrl-C.
    fuzz::fuzz_machine m(4000);
    m->put_file("A.TXT", "a\r\n");
    m->put_file("GO.BAT", "@echo go %1\r\n");
    m->put_file("SUB/LONG FILE NAME.TXT", "long");
    std::string text;
    auto flush = [&] {
        if (!text.empty()) m->type(text);
        text.clear();
    };
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        if (b >= 0x80 && b < 0xA0) {
            // Text gathered so far must be queued before the key, or the order is lost: "ab", 81h,
            // "c" becomes ab, Escape, c.
            flush();
            m->press(special_keys[b - 0x80]);
        } else if (b == '\n') {
            text += '\r';
        } else {
            text += char(b);
        }
    }
    flush();
    // The first Enter ends a line the input left half typed, so that exit stands on a line of its
    // own.
    m->type("\rexit\r");
    m->run();
    const auto [column, row] = m->machine().con().cursor();
    // The cursor counts from zero: column 79 and row 24 are the last allowed.
    FUZZ_CHECK(column < 80 && row < 25);
    return 0;
}
