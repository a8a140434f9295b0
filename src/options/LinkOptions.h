#pragma once

#include <QString>
#include <QStringList>

#include <array>

class clsIniFile;
class PortMap;
struct SendSettings;

// What the options dialog puts in force for every transfer: the port and its
// rate, the 32 MP mode, the two preparation switches and the preparatory and
// finish lines. Read without windows, so that every front end starts from the
// choices the operator stored in the editor.
struct LinkOptions {
    // The rates the options dialog offers, slowest first.
    static const QStringList &baudRates();
    // The 32 MP mode fixes the line at this entry ("38400").
    static constexpr int RS422BaudIndex = 6;

    qint16 COM = 1;                         // 1 to 4
    qint16 baudIndex = 5;                   // the entry of baudRates() stored
    QString Baud = QStringLiteral("19200"); // the rate in force
    bool RS422 = false;
    bool embeddedFilesDisabled = true; // "Disable Embedded Files." checked
    // The folders, besides the program's own, embedded files may come from.
    QStringList embeddedFolders;
    bool prepDisabled = false; // "Disable Preparatory and Finish Line Data" checked
    QString prepData;          // CR LF between lines
    QString finishData;        // CR LF between lines
    // The device each of COM 1 to COM 4 reaches.
    std::array<QString, 4> devices;

    // The stored options as the editor puts them in force at start. A stored
    // index outside its list reads as the default.
    static LinkOptions read(clsIniFile &ini);
    // The folder list as stored and typed: ";" between folders, blanks
    // around each ignored, empty entries dropped.
    static QStringList splitFolders(const QString &text);
    static QString joinFolders(const QStringList &folders);
    // The devices into the port map the CNC port opens through.
    void applyTo(PortMap &map) const;
    // What "To CNC" takes of them.
    SendSettings forSending() const;
};
