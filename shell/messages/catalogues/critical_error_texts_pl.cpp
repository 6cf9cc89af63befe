// The critical-error texts of the Polish build, in Mazovia bytes: the
// 37 slots the prompt is made of (slot 14 is the answer-letter table).
#include "shell/messages/critical_error_texts.h"

namespace shell {

const critical_error_texts& polish_critical_error_texts() {
    static const critical_error_texts texts{{
        "odczyt z",
        "zapis do",
        "B\x92\x86"
        "d %1 dysku %A: %2 obszar: %3",
        "B\x92\x86"
        "d %1 urz\x86"
        "dzenia %A: %3",
        "DOS",
        "FAT",
        "root",
        "dane",
        "(I)gnoruj",
        "p(O)n\xA2w",
        "(P)rzerwij",
        "(Z)rezygnuj",
        "? ",
        ", ",
        // The answer letters: their count, the letters, the action of each.
        std::string_view("\x08iIoOpPzZ\x00\x00\x01\x01\x02\x02\x03\x03", 17),
        "pr\xA2"
        "ba pogwa\x92"
        "cenia ochrony przez zapisem",
        "nieznana jednostka sterownika",
        "nap\x91"
        "d nie jest gotowy",
        "sterownik nie rozpozna\x92 polecenia",
        "b\x92\x86"
        "d danych (b\x92\x91"
        "dne CRC)",
        "bad device driver request structure length",
        "b\x92\x86"
        "d wyszukiwania",
        "nieznany typ no\x9Enika",
        "sektor nie odnaleziony",
        "brak papieru w drukarce",
        "b\x92\x86"
        "d zapisu",
        "b\x92\x86"
        "d odczytu",
        "b\x92\x86"
        "d og\xA2lny",
        "pogwa\x92"
        "cenie praw wsp\xA2\x92"
        "dzielenia",
        "lock violation",
        "nieprawid\x92owa zmiana dysku",
        "FCB niedost\x91pne",
        "przepe\x92nieniee wsp\xA2\x92"
        "dzielonych bufor\xA2w",
        "nieprawid\x92owa strona kodowa",
        "koniec wej\x9E"
        "cia",
        "niewystarczaj\x86"
        "ce miejsce na dysku",
        "Nieznany kod b\x92\x91"
        "du",
    }};
    return texts;
}

}  // namespace shell
