// Compiled-in texts of the Slovene build, in code page 852 bytes.
#include "platform/country.h"
#include "shell/messages/build_texts.h"
#include "shell/messages/critical_error_texts.h"

// Code page 852: \x9F č  \xE7 š  \xA7 ž  \xAC Č  \xE6 Š  \xA6 Ž

namespace shell {

namespace {

constexpr builtin_message messages[] = {
    {17, "Napaka: Zmanjkalo je pomnilnika.\n"},
    {60,
     "Datoteke '%s' ni mogo\x9F"
     "e odpreti\n"},
    {244,
     "Datoteka ni veljavna datoteka Brannix ali pa je nezdru\xA7ljive razli\x9Fice:\n"
     "%s\n"},
    {24,
     "Okoljske spremenljivke '%s' ni mogo\x9F"
     "e nastaviti.\n"
     "Je okolje polno?\n"},
    {-1, ""},
};

}  // namespace

const build_texts& slovene_build_texts() {
    static const build_texts texts{
        platform::country_slovenia,
        messages,
        "Izvr\xE7ljive datoteke Brannix ni mogo\x9F"
        "e najti.\n"
        "Polno pot do COMMAND.COM navedite kot prvi\n"
        "parameter za COMMAND, na primer:\n"
        "C:\\QARN\n",
        "Kon\x9Fujem.\n",
        "\r\n"
        "\r\n"
        "Lupina se bo kon\x9F"
        "ala, \x9F"
        "eprav to ni dovoljeno (najverjetneje je\r\n"
        "vklju\x9F"
        "eno stikalo \"/P\").\r\n"
        "Znova za\xA7"
        "enite sistem ali pa, \x9F"
        "e lupina te\x9F"
        "e v ve\x9Fopravilnem\r\n"
        "okolju, ta proces/opravilo kon\x9F"
        "ajte ro\x9Fno.\r\n",
        &slovene_critical_error_texts(),
    };
    return texts;
}

}  // namespace shell
