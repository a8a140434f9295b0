/*
 * Collects facts about the running installation through Qt's system and serial-port queries, and
 * formats them as a plain-text report. gather fills a Facts record: the caller supplies the
 * version, build and settings path, and the rest comes from the machine. text turns any Facts into
 * labelled lines, each ending in a newline.
 */
#include "shell/SystemReport.h"

#include <QDir>
#include <QSerialPortInfo>
#include <QSysInfo>

namespace SystemReport
{

QList<Port> availablePorts()
{
    QList<Port> ports;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos)
        ports.append(
            {info.systemLocation(), info.description(), info.manufacturer(), info.serialNumber()});
    return ports;
}

Facts gather(const QString &version, const QString &build, const QString &settingsPath)
{
    Facts f;
    f.version = version;
    f.build = build;
    // The product name comes first, then the kernel type, the kernel version and the CPU
    // architecture in brackets.
    f.os = QStringLiteral("%1 (%2 %3, %4)")
               .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(),
                    QSysInfo::kernelVersion(), QSysInfo::currentCpuArchitecture());
    // The run-time library version from qVersion stands next to the compile-time QT_VERSION_STR,
    // so both show when they differ.
    f.qt = QStringLiteral("%1 (built with %2)")
               .arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR));
    f.settingsPath = QDir::toNativeSeparators(settingsPath);
    f.ports = availablePorts();
    return f;
}

QString text(const Facts &f)
{
    // Blank or whitespace-only values read "(none)". A value that has text is shown untrimmed.
    auto orNone = [](const QString &s) {
        return s.trimmed().isEmpty() ? QStringLiteral("(none)") : s;
    };
    QStringList lines;
    lines << QStringLiteral("NCOrvex") << QStringLiteral("Version: %1").arg(orNone(f.version))
          << QStringLiteral("Build: %1").arg(orNone(f.build))
          << QStringLiteral("Operating system: %1").arg(orNone(f.os))
          << QStringLiteral("Qt: %1").arg(orNone(f.qt))
          << QStringLiteral("Settings file: %1").arg(orNone(f.settingsPath)) << QString()
          << QStringLiteral("Serial ports:");
    // The "Serial ports:" heading always appears. An empty list puts a single line under it.
    if (f.ports.isEmpty())
        lines << QStringLiteral("  No serial ports found.");
    for (const Port &p : f.ports) {
        lines << QStringLiteral("  %1").arg(orNone(p.device))
              << QStringLiteral("    Description: %1").arg(orNone(p.description))
              << QStringLiteral("    Manufacturer: %1").arg(orNone(p.manufacturer))
              << QStringLiteral("    Serial number: %1").arg(orNone(p.serialNumber));
    }
    // join puts no newline after the last line, so one is appended. The result is therefore never
    // empty.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace SystemReport
