/*
 * Exercises the frmUpload dialog against a real settings file in a temporary directory: which
 * punch-out option starts checked, what Upload stores, how RS422 mode greys options out, and how
 * Escape and Enter behave. The dialog asks its first argument for the RS422 state, and the tests
 * flip that state between shows to watch the buttons change. Each test deletes the file first,
 * because the directory lives as long as the fixture object and all tests share it.
 */
#include "receive/frmUpload.h"
#include "settings/clsIniFile.h"

#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

class tst_frmUpload : public QObject
{
    Q_OBJECT

private slots:
    void storedChoice_data();
    void storedChoice();
    void uploadStoresTheIndex();
    void greyedIn32MPModeKeepsTheChoice();
    void escapeCancels();
    void enterOnAnOptionStartsNothing_data();
    void enterOnAnOptionStartsNothing();

private:
    QTemporaryDir m_dir;
    QString ini() const { return m_dir.filePath(QStringLiteral("NCOrvex.INI")); }
};

void tst_frmUpload::storedChoice_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("checked");
    QTest::newRow("nothing stored: Tooling Data Only") << QByteArray() << 0;
    QTest::newRow("stored 2: All Programs") << QByteArray("[General]\r\nPUOption=2\r\n") << 2;
    QTest::newRow("stored 4: All Axis Surveys") << QByteArray("[General]\r\nPUOption=4\r\n") << 4;
    // An out-of-range stored index falls back to the first button rather than leaving none
    // checked.
    QTest::newRow("no such button: the first") << QByteArray("[General]\r\nPUOption=9\r\n") << 0;
}

void tst_frmUpload::storedChoice()
{
    QFETCH(QByteArray, file);
    QFETCH(int, checked);
    QFile::remove(ini());
    if (!file.isEmpty()) {
        QFile f(ini());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
    }
    clsIniFile settings(ini());
    frmUpload dialog([] { return false; }, nullptr, ini());
    dialog.LoadStoredSettings(settings);
    QVERIFY(dialog.PUOptions[checked]->isChecked());
    // PUOption counts from 1, while the stored value and the button array count from 0, so button
    // 2 means option 3.
    QCOMPARE(dialog.PUOption, qint16(checked + 1));
}

void tst_frmUpload::uploadStoresTheIndex()
{
    QFile::remove(ini());
    clsIniFile settings(ini());
    frmUpload dialog([] { return false; }, nullptr, ini());
    dialog.LoadStoredSettings(settings);
    dialog.show();
    dialog.PUOptions[2]->click();
    QCOMPARE(dialog.PUOption, qint16(3));
    dialog.Upload->click();
    QVERIFY(dialog.UploadFile);
    QVERIFY(!dialog.isVisible());
    clsIniFile stored(ini());
    // A default of -1 makes a missing key fail the comparison.
    QCOMPARE(stored.GetInt(QStringLiteral("PUOption"), -1), qint16(2));
}

void tst_frmUpload::greyedIn32MPModeKeepsTheChoice()
{
    bool rs422 = false;
    QFile::remove(ini());
    clsIniFile settings(ini());
    frmUpload dialog([&] { return rs422; }, nullptr, ini());
    dialog.LoadStoredSettings(settings);
    dialog.PUOptions[4]->click();
    // RS422 is turned on only after the choice is made and before show, so the greying is decided
    // when the dialog is shown.
    rs422 = true;
    dialog.show();
    QVERIFY(!dialog.PUOptions[3]->isEnabled());
    QVERIFY(!dialog.PUOptions[4]->isEnabled());
    QVERIFY(dialog.PUOptions[2]->isEnabled());
    // Greying a checked button does not move the check, and Upload still reports option 5.
    QVERIFY(dialog.PUOptions[4]->isChecked());
    dialog.Upload->click();
    QCOMPARE(dialog.PUOption, qint16(5));
    rs422 = false;
    dialog.show();
    QVERIFY(dialog.PUOptions[3]->isEnabled());
    QVERIFY(dialog.PUOptions[4]->isEnabled());
}

void tst_frmUpload::escapeCancels()
{
    QFile::remove(ini());
    frmUpload dialog([] { return false; }, nullptr, ini());
    dialog.UploadFile = true;
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.UploadFile);
    QVERIFY(!dialog.isVisible());
    QVERIFY(!QFile::exists(ini()));
}

void tst_frmUpload::enterOnAnOptionStartsNothing_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter on the keypad") << int(Qt::Key_Enter);
}

void tst_frmUpload::enterOnAnOptionStartsNothing()
{
    QFETCH(int, key);
    QFile::remove(ini());
    frmUpload dialog([] { return false; }, nullptr, ini());
    dialog.show();
    dialog.activateWindow();
    // Focus lands on the button only once the window is active, and the focus check below relies
    // on that.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTest::mouseClick(dialog.PUOptions[2], Qt::LeftButton);
    QVERIFY(dialog.PUOptions[2]->hasFocus());
    QTest::keyClick(dialog.PUOptions[2], Qt::Key(key));
    QVERIFY(!dialog.UploadFile);
    QVERIFY(dialog.isVisible());
    QVERIFY(!QFile::exists(ini()));
}

QTEST_MAIN(tst_frmUpload)
#include "tst_frmupload.moc"
