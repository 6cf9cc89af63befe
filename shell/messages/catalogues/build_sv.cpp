// Compiled-in texts of the Swedish build, with ISO 8859-1 byte values.
#include "platform/country.h"
#include "shell/messages/build_texts.h"
#include "shell/messages/critical_error_texts.h"

// ISO 8859-1: \xE5 å  \xE4 ä  \xF6 ö  \xC5 Å  \xC4 Ä  \xD6 Ö  \xE9 é

namespace shell {

namespace {

constexpr builtin_message messages[] = {
    {17, "Fel: Slut p\xE5 minne.\n"},
    {60, "Det g\xE5r inte att \xF6ppna filen '%s'\n"},
    {244,
     "Filen \xE4r ingen giltig Brannix-fil, eller har en inkompatibel version:\n"
     "%s\n"},
    {24,
     "Det g\xE5r inte att s\xE4tta milj\xF6variabeln '%s'.\n"
     "\xC4r milj\xF6n full?\n"},
    {-1, ""},
};

}  // namespace

const build_texts& swedish_build_texts() {
    static const build_texts texts{
        platform::country_sweden,
        messages,
        "Brannix programfil hittades inte.\n"
        "Ange den fullst\xE4ndiga s\xF6kv\xE4gen till COMMAND.COM\n"
        "som f\xF6rsta parameter efter COMMAND, till exempel:\n"
        "C:\\QARN\n",
        "Avslutar.\n",
        "\r\n"
        "\r\n"
        "Skalet avslutas trots att det inte \xE4r till\xE5tet (troligen \xE4r v\xE4xeln\r\n"
        "\"/P\" aktiv).\r\n"
        "Starta om systemet eller, om skalet k\xF6rs i en fleruppgiftsmilj\xF6,\r\n"
        "avsluta processen/uppgiften f\xF6r hand.\r\n",
        &swedish_critical_error_texts(),
    };
    return texts;
}

}  // namespace shell
