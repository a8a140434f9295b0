#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>

#include "shell/frmSysInfo.h"

class QLabel;
class QPushButton;

// The About box: the program's picture, OK, System Info, and the hidden word
// that starts the number puzzle.
class frmAbout : public QDialog
{
    Q_OBJECT
public:
    // Starts a program file without waiting for it; false when it could not
    // be started.
    using ProgramStarter = std::function<bool(const QString &path)>;

    static const QString PuzzleFile; // "Tilvar.DLL"

    explicit frmAbout(QWidget *owner = nullptr);

    QPushButton *cmdOK = nullptr;
    QPushButton *cmdSysInfo = nullptr;
    QLabel *lblTagline = nullptr; // the version and what the program is
    // The last four characters typed anywhere in the box.
    QString LastKeys;

    // Where the puzzle is looked for: the running program's folder.
    QString programFolder;
    // The puzzle program the hidden word starts.
    QString puzzlePath() const;
    // The settings file that System Info names (the main window's).
    QString settingsPath;
    ProgramStarter startProgram = &frmAbout::startDetached;

    // One typed character; it reaches the focused control afterwards as well.
    void KeyPress(QChar typed);
    void StartSysInfo();
    frmSysInfo *sysInfoWindow() const { return m_sysInfo; }

    static bool startDetached(const QString &path);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void startPuzzle();
    bool showOwnSysInfo();
    int twips(int t) const;

    QPointer<frmSysInfo> m_sysInfo;
};
