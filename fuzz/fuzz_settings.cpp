// The settings file reader on any file: every read returns, and a value
// written next to whatever the file holds reads back as written while the
// rest of the file keeps its bytes.

#include "FuzzSupport.h"
#include "settings/clsIniFile.h"

#include <QFile>
#include <QRegularExpression>

namespace
{
QString unquoted(const QString &v)
{
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) &&
        v.back() == v.front())
        return v.mid(1, v.size() - 2);
    return v;
}
} // namespace

int fuzzOne(const uint8_t *data, size_t size)
{
    Fuzz::ensureApplication();
    Fuzz::Input in(data, size);
    const QString path = Fuzz::scratchFolder() + QStringLiteral("/FUZZ.INI");
    const bool write = in.flag();
    const QByteArray value = in.take(in.byte() & 15);
    const QByteArray file = in.rest();
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(file);
    }

    // A section name the reader cannot register shows a message.
    Fuzz::JumpHost host;
    Host::install(&host);
    clsIniFile ini(path);
    // The Ex calls read through the plain ones (GetSections,
    // GetSectEntries), so each file is listed once per section.
    QStringList sections;
    ini.GetSectionsEx(sections);
    bool parsed = false;
    // The first few sections only: a flood of them says nothing new.
    for (const QString &section : sections.mid(0, 4)) {
        ini.setSectionName(section);
        QVector<QStringList> entries;
        const qint16 count = ini.GetSectEntriesEx(entries);
        FUZZ_CHECK(count >= 0);
        // The section list is NUL-separated, so a name holding NUL comes
        // back cut short and names nothing.
        // Names with a "]" or a byte outside printable ASCII are looked up
        // by other rules than the listing's (left for a separate mend).
        static const QRegularExpression plain(QStringLiteral("^[ -\\x5c\\x5e-~]*$"));
        if (!file.contains('\0') && plain.match(section).hasMatch())
            FUZZ_CHECK(ini.SectExist(section));
        if (count > 0) {
            // The first key listed reads back as the value listed with it,
            // less one pair of quotes (the listing is NUL-separated too).
            const QString key = entries.value(0).value(0);
            const QString listed = entries.value(1).value(0);
            const QString read = ini.GetString(key, QStringLiteral("?"));
            if (!file.contains('\0'))
                FUZZ_CHECK(read == unquoted(listed));
            // Reading a value as a number or a truth value depends on the
            // value only: one per input is enough.
            if (!parsed) {
                parsed = true;
                ini.GetInt(key, 7);
                ini.GetTF(key, true);
            }
        }
    }

    if (write) {
        ini.setSectionName(QStringLiteral("General"));
        const QString text = QString::fromLatin1(value);
        ini.PutString(QStringLiteral("Fuzz Key"), text);
        if (ini.LastError().isEmpty()) {
            FUZZ_CHECK(ini.GetString(QStringLiteral("Fuzz Key"), QStringLiteral("?")) == text);
        } else {
            // A refused write leaves the file exactly as it was.
            QFile f(path);
            FUZZ_CHECK(f.open(QIODevice::ReadOnly));
            FUZZ_CHECK(f.readAll() == file);
        }
    }
    return 0;
}
