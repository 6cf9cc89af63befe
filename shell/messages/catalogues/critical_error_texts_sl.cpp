// The critical-error texts of the Slovene build, in code page 852
// bytes: the 37 slots the prompt is made of (slot 14 is the answer-letter
// table).
#include "shell/messages/critical_error_texts.h"

// Code page 852: \x9F č  \xE7 š  \xA7 ž  \xAC Č  \xE6 Š  \xA6 Ž

namespace shell {

const critical_error_texts& slovene_critical_error_texts() {
    static const critical_error_texts texts{{
        "branju",
        "pisanju",
        "Napaka pri %1 pogona %A: %2 podro\x9Fje: %3",
        "Napaka pri %1 naprave %A: %3",
        "DOS",
        "FAT",
        "korensko",
        "podatkovno",
        "(P)rezri",
        "p(O)novi",
        "pre(K)ini",
        "(S)podleti",
        "? ",
        ", ",
        // The answer letters: their count, the letters, the action of each.
        std::string_view("\x08pPoOkKsS\x00\x00\x01\x01\x02\x02\x03\x03", 17),
        "disk je za\xE7\x9Fiten pred pisanjem",
        "neznana enota",
        "pogon ni pripravljen",
        "gonilnik ni prepoznal ukaza",
        "napaka podatkov (napa\x9F"
        "en CRC)",
        "napa\x9Fna dol\xA7ina strukture zahteve gonilnika",
        "napaka pri iskanju",
        "neznana vrsta nosilca",
        "sektorja ni mogo\x9F"
        "e najti",
        "v tiskalniku ni papirja",
        "napaka pri pisanju",
        "napaka pri branju",
        "splo\xE7na napaka",
        "kr\xE7itev skupne rabe",
        "kr\xE7itev zaklepa",
        "neveljavna zamenjava diska",
        "FCB ni na voljo",
        "medpomnilnik skupne rabe je prepoln",
        "neujemanje kodne tabele",
        "konec vhoda",
        "na disku ni dovolj prostora",
        "Neznana koda napake",
    }};
    return texts;
}

}  // namespace shell
