/*
 * Reads and writes each catalogue Setting in its own store. INI settings go through clsIniFile
 * under the setting's key, and a history item's key has its index added. Window geometry goes
 * through QSettings under the user group. A read falls back to the setting's default, and a
 * history count is clamped.
 */
#include "settings/SettingsCatalogue.h"

#include "settings/clsIniFile.h"

#include <QSettings>

#include <cmath>

namespace SettingsCatalogue
{

const QList<Setting> &all()
{
    // Built once, on the first call, and shared by every later call.
    static const QList<Setting> table = {
        Baudrate,
        ComPort,
        RS422Mode,
        EmbeddedOptimization,
        EmbeddedFolders,
        BuildNCOptimization,
        PrepCode,
        FinishCode,
        Com1Device,
        Com2Device,
        Com3Device,
        Com4Device,
        DncOptions,
        Protocol,
        StartingBlock,
        SBNumber,
        ErrorChecking,
        Loop,
        LoopAmount,
        DirectStartingBlock,
        DirectSBNumber,
        PUOption,
        ReplaceRange,
        ReplaceWholeWord,
        ReplaceMatchCase,
        RSearchItemSize,
        RSearchItem,
        ReplaceItemSize,
        ReplaceItem,
        SearchWholeWord,
        SearchWordWrap,
        SearchMatchCase,
        SearchItemSize,
        SearchItem,
        MainLeft,
        MainTop,
        MainWidth,
        MainHeight,
    };
    return table;
}

const Setting &comDevice(int com)
{
    switch (com) {
    case 2:
        return Com2Device;
    case 3:
        return Com3Device;
    case 4:
        return Com4Device;
    // Any other number, such as 0 or 5, gives COM 1's setting.
    default:
        return Com1Device;
    }
}

QString itemKey(const Setting &history, int n)
{
    // Nothing separates the name from the number, so item 10 of "SearchItem" is "SearchItem10".
    return QLatin1String(history.key) + QString::number(n);
}

qint16 readInt(clsIniFile &ini, const Setting &s)
{
    const qint16 v = ini.GetInt(QLatin1String(s.key), s.defaultInt);
    // A stored count of 25 reads as 10, and -3 reads as 0.
    if (s.kind == Kind::HistoryCount)
        return qBound(qint16(0), v, qint16(HistoryLimit));
    return v;
}

QString readText(clsIniFile &ini, const Setting &s)
{
    return ini.GetString(QLatin1String(s.key), QLatin1String(s.defaultText));
}

QString readItem(clsIniFile &ini, const Setting &history, int n)
{
    return ini.GetString(itemKey(history, n), QLatin1String(history.defaultText));
}

bool writeInt(clsIniFile &ini, const Setting &s, qint16 value)
{
    return ini.PutInt(QLatin1String(s.key), value) != 0;
}

bool writeText(clsIniFile &ini, const Setting &s, const QString &value)
{
    return ini.PutString(QLatin1String(s.key), value) != 0;
}

bool writeItem(clsIniFile &ini, const Setting &history, int n, const QString &value)
{
    return ini.PutString(itemKey(history, n), value) != 0;
}

static QString userKey(const Setting &s)
{
    // MainLeft is stored as "Settings/MainLeft".
    return QLatin1String(UserGroup) + QLatin1Char('/') + QLatin1String(s.key);
}

float readTwips(QSettings &store, const Setting &s)
{
    bool ok = false;
    // Trimmed first, so " 1500 " reads as 1500. A value that is not a number, or is not finite,
    // gives the default, which is 1000 for MainLeft.
    const float v = store.value(userKey(s)).toString().trimmed().toFloat(&ok);
    if (!ok || !std::isfinite(v))
        return float(s.defaultInt);
    return v;
}

void writeTwips(QSettings &store, const Setting &s, float twips)
{
    // Kept as text, and readTwips parses it back the same way; 1500.5 is written as "1500.5".
    store.setValue(userKey(s), QString::number(twips));
}

QString EncodeLineBreaks(const QString &text)
{
    // Pairs never overlap and "##" holds no CR or LF, so one pass from the
    // left overwrites exactly the pairs a repeated first-pair search would.
    QString out = text;
    return out.replace(QStringLiteral("\r\n"), QStringLiteral("##"));
}

QString DecodeLineBreaks(const QString &text)
{
    QString out = text;
    // Pairs are taken from the left, so "###" becomes CR LF followed by "#".
    return out.replace(QStringLiteral("##"), QStringLiteral("\r\n"));
}

} // namespace SettingsCatalogue
