// The critical-error texts of the Swedish build, with ISO 8859-1 byte
// values: the 37 slots the prompt is made of (slot 14 is the
// answer-letter table).
#include "shell/messages/critical_error_texts.h"

// ISO 8859-1: \xE5 å  \xE4 ä  \xF6 ö  \xC5 Å  \xC4 Ä  \xD6 Ö  \xE9 é

namespace shell {

const critical_error_texts& swedish_critical_error_texts() {
    static const critical_error_texts texts{{
        "l\xE4sning fr\xE5n",
        "skrivning till",
        "Fel vid %1 enhet %A, %2: %3",
        "Fel vid %1 enhet %A: %3",
        "DOS-omr\xE5"
        "det",
        "FAT-omr\xE5"
        "det",
        "rotomr\xE5"
        "det",
        "dataomr\xE5"
        "det",
        "(I)gnorera",
        "(F)\xF6rs\xF6k igen",
        "(A)vbryt",
        "(M)isslyckas",
        "? ",
        ", ",
        // The answer letters: their count, the letters, the action of each.
        std::string_view("\x08iIfFaAmM\x00\x00\x01\x01\x02\x02\x03\x03", 17),
        "skrivskyddad disk",
        "ok\xE4nd enhet",
        "enheten \xE4r inte klar",
        "drivrutinen k\xE4nde inte igen kommandot",
        "datafel (felaktig CRC)",
        "felaktig l\xE4ngd p\xE5 beg\xE4ran till drivrutinen",
        "s\xF6kfel",
        "ok\xE4nd medietyp",
        "sektorn hittades inte",
        "skrivaren har slut p\xE5 papper",
        "skrivfel",
        "l\xE4sfel",
        "allm\xE4nt fel",
        "delningsfel",
        "l\xE5sningsfel",
        "ogiltigt diskbyte",
        "FCB \xE4r inte tillg\xE4ngligt",
        "delningsbufferten \xE4r full",
        "fel teckentabell",
        "slut p\xE5 indata",
        "otillr\xE4"
        "ckligt diskutrymme",
        "Ok\xE4nd felkod",
    }};
    return texts;
}

}  // namespace shell
