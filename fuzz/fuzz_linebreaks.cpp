// The line-break codec of multi-line settings: lengths never change, a text
// without "#" comes back unchanged, and an encoded text holds no CR LF.

#include "FuzzSupport.h"
#include "settings/SettingsCatalogue.h"

int fuzzOne(const uint8_t *data, size_t size)
{
    const QString text =
        QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString encoded = SettingsCatalogue::EncodeLineBreaks(text);
    const QString decoded = SettingsCatalogue::DecodeLineBreaks(text);
    FUZZ_CHECK(encoded.size() == text.size());
    FUZZ_CHECK(decoded.size() == text.size());
    FUZZ_CHECK(!encoded.contains(QStringLiteral("\r\n")));
    FUZZ_CHECK(!decoded.contains(QStringLiteral("##")));
    if (!text.contains(QLatin1Char('#')))
        FUZZ_CHECK(SettingsCatalogue::DecodeLineBreaks(encoded) == text);
    return 0;
}
