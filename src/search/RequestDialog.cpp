/*
 * Base of the request dialogs. setUp fixes the name, title, window flags and twips size, and
 * addButtons and addOptions build a confirm/Cancel pair and an option-button group. The subclass
 * supplies requested(); request() sets it and cancel() or reject() clears it, each only hiding the
 * dialog. The settings object is made on the first ini() call, and centring happens only on the
 * first show.
 */
#include "search/RequestDialog.h"

#include "search/DialogGeometry.h"
#include "settings/clsIniFile.h"

#include <QButtonGroup>
#include <QPushButton>
#include <QRadioButton>

RequestDialog::RequestDialog(QWidget *parent, const QString &iniPath)
    : QDialog(parent), m_iniPath(iniPath)
{
}

RequestDialog::~RequestDialog() = default;

void RequestDialog::setUp(const char *name, const QString &title, int widthTwips, int heightTwips,
                          bool closeBox)
{
    setObjectName(QLatin1String(name));
    setWindowTitle(title);
    // With CustomizeWindowHint and only the title hint, the frame has no system buttons; closeBox
    // adds just the close button.
    Qt::WindowFlags flags =
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint;
    if (closeBox)
        flags |= Qt::WindowCloseButtonHint;
    setWindowFlags(flags);
    // Equal minimum and maximum size, which fitCaptions takes as the sign to grow the window with
    // setFixedSize.
    setFixedSize(DialogGeometry::px(widthTwips), DialogGeometry::px(heightTwips));
}

void RequestDialog::reject()
{
    // Escape and the close box go through cancel(), so requested() ends false and the dialog is
    // hidden rather than finished with a result code.
    cancel();
}

void RequestDialog::request()
{
    // requested() is a reference to the subclass's flag, such as frmUpload's UploadFile.
    requested() = true;
    hide();
}

void RequestDialog::cancel()
{
    requested() = false;
    hide();
}

QPushButton *RequestDialog::addButtons(const QString &caption, const char *name,
                                       const QRect &confirmAt, const QRect &cancelAt,
                                       const std::function<void()> &confirm)
{
    auto *button = new QPushButton(caption, this);
    button->setGeometry(confirmAt);
    Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    Cancel->setGeometry(cancelAt);
    // A null name leaves both buttons unnamed.
    if (name) {
        button->setObjectName(QLatin1String(name));
        Cancel->setObjectName(QStringLiteral("Cancel"));
    }
    // With auto-default off, Enter in the dialog presses neither button.
    button->setAutoDefault(false);
    Cancel->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, confirm);
    connect(Cancel, &QPushButton::clicked, this, &RequestDialog::cancel);
    return button;
}

QButtonGroup *RequestDialog::addOptions(QRadioButton **buttons, const QString *captions, int count,
                                        QWidget *frame, const QRect &first, const char *name)
{
    auto *group = new QButtonGroup(this);
    for (int i = 0; i < count; ++i) {
        // `first` is in twips; each button sits 360 twips below the one before, and placed()
        // raises the height if the font needs it.
        buttons[i] = DialogGeometry::placed(new QRadioButton(captions[i], frame), first.x(),
                                            first.y() + 360 * i, first.width(), first.height());
        if (name)
            buttons[i]->setObjectName(QStringLiteral("%1%2").arg(QLatin1String(name)).arg(i));
        // The id is the 0-based index that onSelect reports.
        group->addButton(buttons[i], i);
    }
    return group;
}

void RequestDialog::onSelect(QButtonGroup *group, const std::function<void(int id)> &click)
{
    // idToggled fires for the button turned off and the one turned on; only the checked one calls
    // `click`, once per change.
    connect(group, &QButtonGroup::idToggled, this, [click](int id, bool checked) {
        if (checked)
            click(id);
    });
}

clsIniFile &RequestDialog::ini()
{
    // An empty path uses clsIniFile's default constructor; either way the object lasts as long as
    // the dialog.
    if (!m_ini)
        m_ini = m_iniPath.isEmpty() ? std::make_unique<clsIniFile>()
                                    : std::make_unique<clsIniFile>(m_iniPath);
    return *m_ini;
}

void RequestDialog::showEvent(QShowEvent *e)
{
    // Centred only the first time, so later shows keep where the dialog was moved.
    if (!m_placed) {
        m_placed = true;
        DialogGeometry::centreOnScreen(this);
    }
    QDialog::showEvent(e);
}
