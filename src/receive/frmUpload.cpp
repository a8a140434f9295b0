/*
 * Builds the upload dialog in twips and keeps PUOption in step with the checked option button. On
 * Upload, the 0-based index is written to the settings file, then request() sets UploadFile and
 * hides the dialog. LoadStoredSettings checks the stored button. Each show or activation greys out
 * the last two options while the rs422 callback answers true.
 */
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

using DialogGeometry::twipsRect;
namespace SC = SettingsCatalogue;

frmUpload::frmUpload(std::function<bool()> rs422, QWidget *parent, const QString &iniPath)
    : RequestDialog(parent, iniPath), m_rs422(std::move(rs422))
{
    // No control box: Upload and Cancel are the ways out.
    setUp("frmUpload", QStringLiteral("Upload Menu"), 5370, 3465, false);

    const QString lines[] = {
        QStringLiteral("Select one of the following options. Verify that the CNC is presently"),
        QStringLiteral("on the 'Enter Next Command' line and that the CD command has"),
        QStringLiteral("executed before clicking on the upload button.")};
    // Three label rows, 240 twips apart, starting 120 twips from the top.
    for (int i = 0; i < 3; ++i) {
        Label1[i] = new QLabel(lines[i], this);
        Label1[i]->setObjectName(QStringLiteral("Label1%1").arg(i));
        Label1[i]->setGeometry(twipsRect(240, 120 + 240 * i, 5415, 255));
    }

    auto *frame = new QGroupBox(QStringLiteral("Options"), this);
    frame->setGeometry(twipsRect(120, 1080, 2775, 2175));
    // The group's ids are the 0-based button indices; PUOptions_Click adds 1.
    m_group = addOptions(PUOptions,
                         {QStringLiteral("Tooling Data Only"), QStringLiteral("Current Program"),
                          QStringLiteral("All Programs"), QStringLiteral("Parameter And Backlash"),
                          QStringLiteral("All Axis Surveys")},
                         frame, QRect(240, 240, 2175, 375), "PUOptions");
    onSelect(m_group, [this](int id) { PUOptions_Click(id); });

    // Enter on an option must not start an upload.
    Upload = addButtons(QStringLiteral("Upload"), "Upload", twipsRect(3120, 2880, 975, 375),
                        twipsRect(4320, 2880, 975, 375), [this] { Upload_Click(); });

    // Runs after every control exists, so a caption that widens can push what stands right of it.
    DialogGeometry::fitCaptions(this);
}

frmUpload::~frmUpload() = default;

void frmUpload::LoadStoredSettings(clsIniFile &ini)
{
    PUOption = UploadChoice::readPUOption(ini);
    // readPUOption keeps PUOption within 1 to 5, so the index is 0 to 4. Checking the button emits
    // idToggled, which sets PUOption again through PUOptions_Click.
    PUOptions[PUOption - 1]->setChecked(true);
}

void frmUpload::Form_Activate()
{
    // A missing callback counts as not RS-422.
    const bool rs422 = m_rs422 && m_rs422();
    // Indices 3 and 4 are Parameter And Backlash and All Axis Surveys; disabling them does not
    // uncheck one already chosen.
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
    request();
}

void frmUpload::SaveUploadOption()
{
    // The inverse of readPUOption: PUOption 3 is stored as 2.
    SC::writeInt(ini(), SC::PUOption, qint16(PUOption - 1));
}

void frmUpload::showEvent(QShowEvent *e)
{
    RequestDialog::showEvent(e);
    // Called after the base, so the first-show centring is done before the greying is updated.
    Form_Activate();
}

void frmUpload::changeEvent(QEvent *e)
{
    RequestDialog::changeEvent(e);
    // Activation re-asks the callback, so the greying follows its current answer while the dialog
    // stays open.
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        Form_Activate();
}
