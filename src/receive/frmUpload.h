#pragma once

#include "search/RequestDialog.h"

#include <QString>

#include <array>
#include <functional>

class QButtonGroup;
class QLabel;
class QPushButton;
class QRadioButton;
class clsIniFile;

// The upload dialog: what the control is to send. It starts nothing: Upload
// stores the choice, raises UploadFile and hides the dialog; the main
// window's timer runs the upload with PUOption.
class frmUpload : public RequestDialog
{
    Q_OBJECT
public:
    // iniPath: the settings file Upload writes; empty for the program's own.
    // rs422: whether "32 MP Mode (RS-422)" is checked, asked at each
    // activation.
    explicit frmUpload(std::function<bool()> rs422, QWidget *parent = nullptr,
                       const QString &iniPath = QString());
    ~frmUpload() override;

    std::array<QLabel *, 3> Label1{};
    // Tooling Data Only, Current Program, All Programs, Parameter And
    // Backlash, All Axis Surveys.
    std::array<QRadioButton *, 5> PUOptions{};
    QPushButton *Upload = nullptr;

    // 1 to 5: the selected button's index plus 1.
    qint16 PUOption = 1;
    bool UploadFile = false;

    // The stored choice (a 0-based button index), read through the main
    // window's settings object in the main window's load order.
    void LoadStoredSettings(clsIniFile &ini);
    // The options the 32 MP control does not offer are greyed out in that
    // mode; a choice already made stays.
    void Form_Activate();

protected:
    bool &requested() override { return UploadFile; }
    void showEvent(QShowEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void PUOptions_Click(int index);
    void Upload_Click();
    void SaveUploadOption();

    std::function<bool()> m_rs422;
    QButtonGroup *m_group = nullptr;
};
