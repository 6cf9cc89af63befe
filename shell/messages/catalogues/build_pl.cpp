// Compiled-in texts of the Polish build, in Mazovia bytes.
#include "platform/country.h"
#include "shell/messages/build_texts.h"
#include "shell/messages/critical_error_texts.h"

namespace shell {

namespace {

// Mazovia: \x86 ą  \x8D ć  \x91 ę  \x92 ł  \xA4 ń  \xA2 ó  \x9E ś  \xA6 ź  \xA7 ż
//          \x8F Ą  \x95 Ć  \x90 Ę  \x9C Ł  \xA5 Ń  \xA3 Ó  \x98 Ś  \xA0 Ź  \xA1 Ż
constexpr builtin_message messages[] = {
    {17,
     "B\x92\x86"
     "d: Brak pami\x91"
     "ci.\n"},
    {60, "Nie mo\xA7na otworzy\x8D pliku '%s'\n"},
    {244,
     "Plik nie jest prawid\x92owym plikiem Brannix, lub jest w niekompatybilnej wersji:\n%s\n"},
    {24,
     "Nie mo\xA7na ustawi\x8D zmiennej \x9Erodowiskowej '%s'.\nPrzepe\x92nione \x9Erodowisko?\n"},
    {-1, ""},
};

}  // namespace

const build_texts& polish_build_texts() {
    static const build_texts texts{
        platform::country_poland,
        messages,
        "Plik wykonywalny Brannix nie zosta\x92 odnaleziony.\n"
        "Nale\xA7y okre\x9Eli\x8D pe\x92n\x86 \x9E"
        "cie\xA7k\x91 do COMMAND.COM\n"
        "jako pierwszy argument za COMMAND, na razie:\n"
        "C:\\QARN\n",
        "Zaka\xA4"
        "czanie w toku.\n",
        "\r\n\r\nShell zostanie zako\xA4"
        "czony, pomimo, i\xA7 jest to zabronione (prawdopodobnie\r\n"
        "atywna jest opcja \"/P\").\r\n"
        "Nale\xA7y zrestartowa\x8D system, lub - je\x9Eli shell jest uruchomiony w\r\n"
        "\x9Erodowisku wielozadaniowym - zako\xA4"
        "czy\x8D ten proces/zadanie r\x91"
        "cznie.\r\n",
        &polish_critical_error_texts(),
    };
    return texts;
}

}  // namespace shell
