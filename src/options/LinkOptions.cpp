/*
 * Turns the stored settings into one LinkOptions value and hands parts of it on. read() checks
 * each stored index against its list and falls back to the catalogue default. The folder helpers
 * convert between the ";"-joined text and a list. applyTo() copies the four device texts into the
 * port map, and forSending() copies the transfer fields. read() must know the RS422 flag before it
 * picks Baud.
 */
#include "options/LinkOptions.h"

#include "link/PortMap.h"
#include "link/SendToCnc.h"
#include "settings/SettingsCatalogue.h"

namespace SC = SettingsCatalogue;

const QStringList &LinkOptions::baudRates()
{
    static const QStringList rates = {"300",   "1200",  "2400",  "4800",  "9600",
                                      "19200", "38400", "57600", "115200"};
    return rates;
}

LinkOptions LinkOptions::read(clsIniFile &ini)
{
    LinkOptions o;
    const qint16 baud = SC::readInt(ini, SC::Baudrate);
    // A stored 12 is outside the nine rates and reads as the default index. baudIndex keeps the
    // stored choice even when the 32 MP mode overrides Baud below.
    o.baudIndex = baud >= 0 && baud < baudRates().size() ? baud : SC::Baudrate.defaultInt;
    const qint16 com = SC::readInt(ini, SC::ComPort);
    // Stored 0-based (0 to 3) and held 1-based, so a stored 2 gives COM 3.
    o.COM = qint16((com >= 0 && com < 4 ? com : SC::ComPort.defaultInt) + 1);
    o.RS422 = SC::readInt(ini, SC::RS422Mode) != 0;
    // Checking the 32 MP box selects its fixed rate, whatever was stored.
    o.Baud = baudRates().at(o.RS422 ? RS422BaudIndex : o.baudIndex);
    o.prepData = SC::DecodeLineBreaks(SC::readText(ini, SC::PrepCode));
    o.finishData = SC::DecodeLineBreaks(SC::readText(ini, SC::FinishCode));
    o.embeddedFilesDisabled = SC::readInt(ini, SC::EmbeddedOptimization) != 0;
    o.embeddedFolders = splitFolders(SC::readText(ini, SC::EmbeddedFolders));
    o.prepDisabled = SC::readInt(ini, SC::BuildNCOptimization) != 0;
    for (int c = 1; c <= 4; ++c) {
        const QString device = SC::readText(ini, SC::comDevice(c)).trimmed();
        // A blank or missing device entry falls back to the map's default for that COM.
        o.devices[c - 1] = device.isEmpty() ? PortMap::defaultDevice(c) : device;
    }
    return o;
}

QStringList LinkOptions::splitFolders(const QString &text)
{
    QStringList folders;
    for (const QString &part : text.split(QLatin1Char(';'))) {
        const QString folder = part.trimmed();
        if (!folder.isEmpty())
            folders.append(folder);
    }
    return folders;
}

QString LinkOptions::joinFolders(const QStringList &folders)
{
    return folders.join(QLatin1Char(';'));
}

void LinkOptions::applyTo(PortMap &map) const
{
    for (int c = 1; c <= 4; ++c)
        map.setDevice(c, devices[c - 1]);
}

SendSettings LinkOptions::forSending() const
{
    SendSettings s;
    s.COM = COM;
    s.Baud = Baud;
    s.RS422 = RS422;
    s.embeddedFilesDisabled = embeddedFilesDisabled;
    return s;
}
