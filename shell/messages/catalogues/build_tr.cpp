// Compiled-in texts of the Turkish build, in code page 857 bytes.
#include "platform/country.h"
#include "shell/messages/build_texts.h"
#include "shell/messages/critical_error_texts.h"

// Code page 857: \x87 ç  \xA7 ğ  \x8D ı  \x94 ö  \x9F ş  \x81 ü
//                \x80 Ç  \xA6 Ğ  \x98 İ  \x99 Ö  \x9E Ş  \x9A Ü

namespace shell {

namespace {

constexpr builtin_message messages[] = {
    {17, "Hata: Bellek yetersiz.\n"},
    {60, "'%s' dosyas\x8D a\x87\x8Dlam\x8Dyor\n"},
    {244,
     "Dosya ge\x87"
     "erli bir Brannix dosyas\x8D de\xA7il ya da uyumsuz bir s\x81r\x81md\x81r:\n"
     "%s\n"},
    {24,
     "'%s' ortam de\xA7i\x9Fkeni ayarlanam\x8Dyor.\n"
     "Ortam dolu mu?\n"},
    {-1, ""},
};

}  // namespace

const build_texts& turkish_build_texts() {
    static const build_texts texts{
        platform::country_turkey,
        messages,
        "Brannix'in \x87"
        "al\x8D\x9Ft\x8Dr\x8Dlabilir dosyas\x8D bulunamad\x8D.\n"
        "COMMAND.COM'un tam yolunu COMMAND'dan sonraki ilk\n"
        "parametre olarak belirtin, \x94rne\xA7in:\n"
        "C:\\QARN\n",
        "Sonland\x8Dr\x8Dl\x8Dyor.\n",
        "\r\n"
        "\r\n"
        "Kabuk, izin verilmedi\xA7i halde sonland\x8Dr\x8Dlacak (b\x81y\x81k olas\x8Dl\x8Dkla\r\n"
        "\"/P\" se\x87"
        "ene\xA7i etkin).\r\n"
        "Sistemi yeniden ba\x9Flat\x8Dn ya da kabuk \x87ok g\x94revli bir ortamda\r\n"
        "\x87"
        "al\x8D\x9F\x8Dyorsa bu s\x81reci/g\x94revi elle sonland\x8Dr\x8Dn.\r\n",
        &turkish_critical_error_texts(),
    };
    return texts;
}

}  // namespace shell
