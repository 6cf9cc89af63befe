// The critical-error texts of the Turkish build, in code page 857
// bytes: the 37 slots the prompt is made of (slot 14 is the answer-letter
// table).
#include "shell/messages/critical_error_texts.h"

// Code page 857: \x87 ç  \xA7 ğ  \x8D ı  \x94 ö  \x9F ş  \x81 ü
//                \x80 Ç  \xA6 Ğ  \x98 İ  \x99 Ö  \x9E Ş  \x9A Ü

namespace shell {

const critical_error_texts& turkish_critical_error_texts() {
    static const critical_error_texts texts{{
        "okunurken",
        "yaz\x8Dl\x8Drken",
        "%A s\x81r\x81"
        "c\x81s\x81 %1 hata: %2 alan\x8D: %3",
        "%A ayg\x8Dt\x8D %1 hata: %3",
        "DOS",
        "FAT",
        "k\x94k",
        "veri",
        "(Y)oksay",
        "(T)ekrarla",
        "(D)urdur",
        "(V)azge\x87",
        "? ",
        ", ",
        // The answer letters: their count, the letters, the action of each.
        std::string_view("\x08yYtTdDvV\x00\x00\x01\x01\x02\x02\x03\x03", 17),
        "diske yazma korumas\x8D var",
        "bilinmeyen birim",
        "s\x81r\x81"
        "c\x81 haz\x8Dr de\xA7il",
        "ayg\x8Dt s\x81r\x81"
        "c\x81s\x81 komutu tan\x8Dmad\x8D",
        "veri hatas\x8D (hatal\x8D CRC)",
        "hatal\x8D istek yap\x8Ds\x8D uzunlu\xA7u",
        "arama hatas\x8D",
        "bilinmeyen ortam t\x81r\x81",
        "sekt\x94r bulunamad\x8D",
        "yaz\x8D"
        "c\x8D"
        "da ka\xA7\x8Dt yok",
        "yazma hatas\x8D",
        "okuma hatas\x8D",
        "genel hata",
        "payla\x9F\x8Dm ihlali",
        "kilit ihlali",
        "ge\x87"
        "ersiz disk de\xA7i\x9Fikli\xA7i",
        "FCB kullan\x8Dlam\x8Dyor",
        "payla\x9F\x8Dm tamponu ta\x9Ft\x8D",
        "kod sayfas\x8D uyu\x9Fmazl\x8D\xA7\x8D",
        "giri\x9F sonu",
        "diskte yeterli yer yok",
        "Bilinmeyen hata kodu",
    }};
    return texts;
}

}  // namespace shell
