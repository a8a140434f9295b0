#pragma once

#include "FakeHost.h"
#include "FakeShellDialogs.h"
#include "SimProcess.h"
#include "settings/SettingsCatalogue.h"
#include "settings/clsIniFile.h"
#include "shell/WidgetHost.h"
#include "shell/frmMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <type_traits>

// The main window as the editor starts it, for the tests of the whole
// window: its settings file in a folder of its own, file dialogs answered
// by the test and, for a transfer, the simulated control as COM 1. The
// questions go to `host`: a script (FakeHost), or real message boxes over
// the main window (WidgetHost) that a BoxClicker answers.
//
//     MainWindowFixture fx;
//     QVERIFY2(fx.startControl({"--rate", "0"}), qPrintable(fx.sim.errorString()));
//     auto main = fx.makeMain();
//     fx.host.answer(MsgAnswer::Yes);
template <class HostType = FakeHost> class MainWindowFixture
{
public:
    MainWindowFixture()
    {
        // Keeps the window geometry the program stores away from the user's own.
        QStandardPaths::setTestModeEnabled(true);
        // The window asks its questions of the host in force when it is built.
        Host::install(&host);
    }

    HostType host;
    QTemporaryDir dir;
    FakeShellDialogs dialogs;
    SimProcess sim; // started by startControl()

    QString iniPath() const { return dir.filePath(QStringLiteral("NCOrvex.INI")); }

    // The settings file holds `content`, whatever it is; false when it
    // could not be written whole.
    bool writeSettings(const QByteArray &content) const { return write(iniPath(), content); }

    // COM 1 of the settings file names `device`.
    void setComDevice(const QString &device) const
    {
        clsIniFile file(iniPath());
        SettingsCatalogue::writeText(file, SettingsCatalogue::comDevice(1), device);
    }

    // Starts the simulated control with `arguments` and makes its
    // pseudo-terminal COM 1; when false, sim.errorString() says why.
    bool startControl(const QStringList &arguments)
    {
        if (!sim.start(arguments))
            return false;
        setComDevice(sim.portPath());
        return true;
    }

    frmMain::Config config(const QString &commandLine = QString())
    {
        frmMain::Config config;
        config.iniPath = iniPath();
        config.commandLine = commandLine;
        config.dialogs = &dialogs;
        return config;
    }

    // Loaded and shown, with its timer stopped: the test ticks it.
    std::unique_ptr<frmMain> makeMain(const QString &commandLine = QString())
    {
        auto main = std::make_unique<frmMain>(config(commandLine));
        main->ExecutionTimer.stop();
        main->Load();
        main->show();
        if constexpr (std::is_base_of_v<WidgetHost, HostType>)
            host.setOwner(main.get());
        return main;
    }

    // The path of `name` in the fixture's folder, written with `data`;
    // empty when it could not be written whole.
    QString writeFile(const QString &name, const QByteArray &data) const
    {
        const QString path = dir.filePath(name);
        return write(path, data) ? path : QString();
    }

    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

private:
    static bool write(const QString &path, const QByteArray &data)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
    }
};

// Runs `probe` every `ms` milliseconds (0: on every pass of the event
// loop) while the code under test yields, until stop() or its scope ends.
class Watch
{
public:
    explicit Watch(std::function<void()> probe, int ms = 20)
    {
        QObject::connect(&m_timer, &QTimer::timeout, std::move(probe));
        m_timer.start(ms);
    }
    void stop() { m_timer.stop(); }

private:
    QTimer m_timer;
};

// Numbered blocks between tape marks, at least `size` bytes: short lines,
// as 32 MP mode frames them one by one.
inline QByteArray numberedProgram(int size)
{
    QByteArray program = "%\r\n";
    for (int i = 1; program.size() < size; ++i)
        program += "N" + QByteArray::number(i) + " G1 X" + QByteArray::number(i % 500) + "\r\n";
    return program + "%\r\n";
}

// Answers the message boxes that come up, in order, by clicking the
// scripted button; a box with OK alone is acknowledged. Every box is
// recorded with the buttons it offered.
class BoxClicker : public QObject
{
public:
    using Button = QMessageBox::StandardButton;
    struct Shown {
        QString text;
        QMessageBox::StandardButtons buttons;
    };

    explicit BoxClicker(QList<Button> script) : m_script(std::move(script))
    {
        connect(&m_timer, &QTimer::timeout, this, &BoxClicker::look);
        m_timer.start(5);
    }

    QList<Shown> shown;
    int unscripted = 0;

    QStringList texts() const
    {
        QStringList t;
        for (const Shown &s : shown)
            t << s.text;
        return t;
    }

private:
    void look()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->property("answered").toBool())
            return;
        box->setProperty("answered", true);
        shown.append({box->text(), box->standardButtons()});
        Button choice = Button::Ok;
        if (box->standardButtons() != QMessageBox::Ok) {
            if (m_script.isEmpty()) {
                ++unscripted;
                choice = box->button(Button::Cancel) ? Button::Cancel : Button::No;
            } else {
                choice = m_script.takeFirst();
            }
        }
        QAbstractButton *button = box->button(choice);
        QVERIFY2(button, qPrintable(QStringLiteral("no such button on \"%1\"").arg(box->text())));
        QTest::mouseClick(button, Qt::LeftButton);
    }

    QList<Button> m_script;
    QTimer m_timer;
};
