#include "receive/frmUpload.h"

#include "receive/UploadChoice.h"
#include "search/DialogGeometry.h"
#include "settings/SettingsCatalogue.h"
#include "settings/clsIniFile.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

using DialogGeometry::px;
using DialogGeometry::twipsRect;
namespace SC = SettingsCatalogue;

frmUpload::frmUpload(std::function<bool()> rs422, QWidget *parent, const QString &iniPath)
    : QDialog(parent), m_rs422(std::move(rs422)), m_iniPath(iniPath)
{
    setObjectName(QStringLiteral("frmUpload"));
    setWindowTitle(QStringLiteral("Upload Menu"));
    // No control box: Upload and Cancel are the ways out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowStaysOnTopHint);
    setFixedSize(px(5370), px(3465));

    const QString lines[] = {
        QStringLiteral("Select one of the following options. Verify that the CNC is presently"),
        QStringLiteral("on the 'Enter Next Command' line and that the CD command has"),
        QStringLiteral("executed before clicking on the upload button.")};
    for (int i = 0; i < 3; ++i) {
        Label1[i] = new QLabel(lines[i], this);
        Label1[i]->setObjectName(QStringLiteral("Label1%1").arg(i));
        Label1[i]->setGeometry(twipsRect(240, 120 + 240 * i, 5415, 255));
    }

    auto *frame = new QGroupBox(QStringLiteral("Options"), this);
    frame->setGeometry(twipsRect(120, 1080, 2775, 2175));
    const QString captions[] = {QStringLiteral("Tooling Data Only"),
                                QStringLiteral("Current Program"), QStringLiteral("All Programs"),
                                QStringLiteral("Parameter And Backlash"),
                                QStringLiteral("All Axis Surveys")};
    m_group = new QButtonGroup(this);
    for (int i = 0; i < 5; ++i) {
        PUOptions[i] = new QRadioButton(captions[i], frame);
        PUOptions[i]->setObjectName(QStringLiteral("PUOptions%1").arg(i));
        PUOptions[i]->setGeometry(px(240), px(240 + 360 * i), px(2175),
                                  qMax(px(375), PUOptions[i]->sizeHint().height()));
        m_group->addButton(PUOptions[i], i);
    }
    // Selecting a button from code counts as a click, as the main window's
    // load relies on.
    connect(m_group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            PUOptions_Click(id);
    });

    Upload = new QPushButton(QStringLiteral("Upload"), this);
    Upload->setObjectName(QStringLiteral("Upload"));
    Upload->setGeometry(twipsRect(3120, 2880, 975, 375));
    Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    Cancel->setGeometry(twipsRect(4320, 2880, 975, 375));
    // Enter on an option must not start an upload.
    Upload->setAutoDefault(false);
    Cancel->setAutoDefault(false);
    connect(Upload, &QPushButton::clicked, this, &frmUpload::Upload_Click);
    connect(Cancel, &QPushButton::clicked, this, &frmUpload::Cancel_Click);

    DialogGeometry::fitCaptions(this);
}

frmUpload::~frmUpload() = default;

clsIniFile &frmUpload::ini()
{
    if (!m_ini)
        m_ini = m_iniPath.isEmpty() ? std::make_unique<clsIniFile>()
                                    : std::make_unique<clsIniFile>(m_iniPath);
    return *m_ini;
}

void frmUpload::LoadStoredSettings(clsIniFile &ini)
{
    PUOption = UploadChoice::readPUOption(ini);
    PUOptions[PUOption - 1]->setChecked(true);
}

void frmUpload::Form_Activate()
{
    const bool rs422 = m_rs422 && m_rs422();
    PUOptions[3]->setEnabled(!rs422);
    PUOptions[4]->setEnabled(!rs422);
}

void frmUpload::PUOptions_Click(int index)
{
    PUOption = qint16(index + 1);
}

void frmUpload::Upload_Click()
{
    SaveUploadOption();
    UploadFile = true;
    hide();
}

void frmUpload::Cancel_Click()
{
    UploadFile = false;
    hide();
}

void frmUpload::reject()
{
    Cancel_Click();
}

void frmUpload::SaveUploadOption()
{
    SC::writeInt(ini(), SC::PUOption, qint16(PUOption - 1));
}

void frmUpload::showEvent(QShowEvent *e)
{
    if (!m_placed) {
        m_placed = true;
        DialogGeometry::centreOnScreen(this);
    }
    QDialog::showEvent(e);
    Form_Activate();
}

void frmUpload::changeEvent(QEvent *e)
{
    QDialog::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        Form_Activate();
}
