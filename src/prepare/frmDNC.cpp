#include "prepare/frmDNC.h"

#include "options/frmOptions.h"
#include "search/DialogGeometry.h"
#include "settings/SettingsCatalogue.h"
#include "settings/clsIniFile.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocument>

using DialogGeometry::placed;
using DialogGeometry::twipsRect;
namespace SC = SettingsCatalogue;

namespace
{

// A box's text with CR LF between its lines, the bytes the control gets.
QString boxText(const QPlainTextEdit *box)
{
    QString t = box->document()->toRawText();
    t.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    t.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
    return t;
}

void setBoxText(QPlainTextEdit *box, const QString &crlfText)
{
    QString t = crlfText;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    box->setPlainText(t);
}

QPlainTextEdit *linesBox(const QString &caption, int top, QWidget *parent)
{
    auto *frame = new QGroupBox(caption, parent);
    frame->setGeometry(twipsRect(120, top, 5655, 1095));
    auto *box = new QPlainTextEdit(frame);
    box->setGeometry(twipsRect(240, 240, 5175, 735));
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    // A tab is no use on a control's line, and the keyboard has to get past
    // the box to the buttons.
    box->setTabChangesFocus(true);
    return box;
}

// Qt gives Tab to whichever option of a group last had the focus, so after
// the program has selected an option (the stored choice at start) Tab
// would land on another one, where Space changes the choice. Tab goes to
// the selected option instead.
void tabToSelected(QButtonGroup *group)
{
    const auto buttons = group->buttons();
    for (QAbstractButton *b : buttons)
        b->setFocusPolicy(b->isChecked() ? Qt::FocusPolicy(b->focusPolicy() | Qt::TabFocus)
                                         : Qt::FocusPolicy(b->focusPolicy() & ~Qt::TabFocus));
}

// The options dialog's lines into a box, when they differ from what was
// copied last time or `always`. Only a change is written: setting a box
// moves the operator's cursor.
void copyLines(const QString &lines, QString &copied, QPlainTextEdit *box, bool always)
{
    if (!always && lines == copied)
        return;
    copied = lines;
    if (boxText(box) != lines)
        setBoxText(box, lines);
}

} // namespace

frmDNC::frmDNC(QWidget *parent, const QString &iniPath) : RequestDialog(parent, iniPath)
{
    // Without a close box: Start DNC and Cancel are the ways out.
    setUp("frmDNC", QStringLiteral("DNC Menu"), 6030, 6840, false);
    setModal(false);

    auto *optionsFrame = new QGroupBox(QStringLiteral("DNC Options"), this);
    optionsFrame->setGeometry(twipsRect(120, 120, 3735, 1815));
    m_optionGroup = addOptions(
        DNCOptions,
        {QStringLiteral("G0-G3 as programmed"), QStringLiteral("G0 150 IPM, G1-G3 as programmed"),
         QStringLiteral("G0 150 IPM, G1-G3 150 IPM"), QStringLiteral("G0 300 IPM, G1-G3 75 IPM")},
        optionsFrame, QRect(360, 360, 3135, 255), nullptr);
    DNCOptions[0]->setChecked(true);

    auto *protocolFrame = new QGroupBox(QStringLiteral("Protocol"), this);
    protocolFrame->setGeometry(twipsRect(4080, 120, 1695, 1815));
    m_protocolGroup = new QButtonGroup(this);
    Protocol[0] =
        placed(new QRadioButton(QStringLiteral("Xon/Xoff"), protocolFrame), 240, 360, 1215, 255);
    Protocol[1] =
        placed(new QRadioButton(QStringLiteral("Xmodem"), protocolFrame), 240, 720, 1095, 255);
    m_protocolGroup->addButton(Protocol[0], 0);
    m_protocolGroup->addButton(Protocol[1], 1);
    Protocol[0]->setChecked(true);

    DLCheckItems[0] =
        placed(new QCheckBox(QStringLiteral("Modal Start"), this), 360, 2160, 1935, 255);
    DLCheckItems[3] =
        placed(new QCheckBox(QStringLiteral("Direct Start"), this), 360, 2520, 2415, 255);
    DLCheckItems[2] =
        placed(new QCheckBox(QStringLiteral("Run more than once"), this), 360, 2880, 2415, 255);
    DLCheckItems[1] = placed(new QCheckBox(QStringLiteral("Error Checking On CNC Side"), this), 360,
                             3240, 3255, 255);
    DLCheckItems[1]->setChecked(true);
    lblNWord[0] =
        placed(new QLabel(QStringLiteral("Starting Number:"), this), 2760, 2160, 1335, 255);
    lblNWord[1] =
        placed(new QLabel(QStringLiteral("Starting Number:"), this), 2760, 2520, 1335, 255);
    lblNWord[2] = placed(new QLabel(QStringLiteral("Loops:"), this), 3480, 2880, 615, 255);
    txtNWord = placed(new QLineEdit(this), 4200, 2160, 975, 315);
    txtDirect = placed(new QLineEdit(this), 4200, 2520, 975, 285);
    txtLoops = placed(new QLineEdit(this), 4200, 2880, 975, 285);
    for (QWidget *w : {static_cast<QWidget *>(lblNWord[0]), static_cast<QWidget *>(txtNWord),
                       static_cast<QWidget *>(lblNWord[1]), static_cast<QWidget *>(txtDirect),
                       static_cast<QWidget *>(lblNWord[2]), static_cast<QWidget *>(txtLoops)})
        w->setEnabled(false);
    txtNWord->setObjectName(QStringLiteral("txtNWord"));
    txtDirect->setObjectName(QStringLiteral("txtDirect"));
    txtLoops->setObjectName(QStringLiteral("txtLoops"));

    txtPrepData = linesBox(QStringLiteral("Preparatory Lines"), 3720, this);
    txtFinishData = linesBox(QStringLiteral("Finish Lines"), 5040, this);

    StartDNC = addButtons(QStringLiteral("Start DNC"), nullptr, twipsRect(3000, 6360, 1335, 375),
                          twipsRect(4560, 6360, 1335, 375), [this] { StartDNC_Click(); });
    DialogGeometry::fitCaptions(this);

    onSelect(m_optionGroup, [this](int id) { DNCOptions_Click(id); });
    onSelect(m_protocolGroup, [this](int id) { Protocol_Click(id); });
    for (QButtonGroup *group : {m_optionGroup, m_protocolGroup}) {
        tabToSelected(group);
        connect(group, &QButtonGroup::buttonToggled, this, [group] { tabToSelected(group); });
    }
    // A check box changed by the program counts as a click too.
    for (int i = 0; i < 4; ++i)
        connect(DLCheckItems[i], &QCheckBox::toggled, this, [this, i] { DLCheckItems_Click(i); });

    // Keys reach the window before its controls.
    const auto children = findChildren<QWidget *>();
    for (QWidget *child : children)
        child->installEventFilter(this);
}

frmDNC::~frmDNC() = default;

void frmDNC::setOptions(frmOptions *options)
{
    m_options = options;
}

void frmDNC::LoadStoredSettings(clsIniFile &ini)
{
    const DncChoices stored = DncChoices::read(ini);
    // Selecting a button that is already selected fires no click.
    auto select = [](auto &buttons, qint16 index, auto click) {
        if (buttons[index]->isChecked())
            click(index);
        else
            buttons[index]->setChecked(true);
    };
    select(DNCOptions, stored.DNCOption, [this](int i) { DNCOptions_Click(i); });
    select(Protocol, stored.DNCProtocol, [this](int i) { Protocol_Click(i); });
    DLCheckItems[0]->setChecked(stored.modalStart);
    txtNWord->setText(stored.txtNWord);
    DLCheckItems[1]->setChecked(stored.errorCheck);
    DLCheckItems[2]->setChecked(stored.runMoreThanOnce);
    txtLoops->setText(stored.txtLoops);
    DLCheckItems[3]->setChecked(stored.directStart);
    txtDirect->setText(stored.txtDirect);
}

void frmDNC::DNCOptions_Click(int index)
{
    DNCOption = qint16(index);
}

void frmDNC::Protocol_Click(int index)
{
    DNCProtocol = qint16(index);
}

void frmDNC::DLCheckItems_Click(int index)
{
    // Each box but the error check has a label and a text box that are
    // usable exactly while it is checked.
    QLabel *label = nullptr;
    QLineEdit *box = nullptr;
    switch (index) {
    case 0:
        label = lblNWord[0];
        box = txtNWord;
        break;
    case 3:
        label = lblNWord[1];
        box = txtDirect;
        break;
    case 2:
        label = lblNWord[2];
        box = txtLoops;
        break;
    default:
        return;
    }
    const bool on = DLCheckItems[index]->isChecked();
    label->setEnabled(on);
    box->setEnabled(on);
}

DncChoices frmDNC::choices() const
{
    DncChoices c;
    c.DNCOption = DNCOption;
    c.DNCProtocol = DNCProtocol;
    c.modalStart = DLCheckItems[0]->isChecked();
    c.txtNWord = txtNWord->text();
    c.errorCheck = DLCheckItems[1]->isChecked();
    c.runMoreThanOnce = DLCheckItems[2]->isChecked();
    c.txtLoops = txtLoops->text();
    c.directStart = DLCheckItems[3]->isChecked();
    c.txtDirect = txtDirect->text();
    return c;
}

void frmDNC::ReadDncOptions()
{
    const DncStart start = ::ReadDncOptions(choices(), DNCLoop);
    DNCStartingBlock = start.DNCStartingBlock;
    DNCErrorCheck = start.DNCErrorCheck;
    DNCLoop = start.DNCLoop;
    txtNWord->setText(start.txtNWord);
    txtDirect->setText(start.txtDirect);
}

DncStart frmDNC::started() const
{
    DncStart s;
    s.DNCStartingBlock = DNCStartingBlock;
    s.DNCErrorCheck = DNCErrorCheck;
    s.DNCLoop = DNCLoop;
    s.txtNWord = txtNWord->text();
    s.txtDirect = txtDirect->text();
    return s;
}

void frmDNC::SaveDncOptions()
{
    choices().write(ini());
}

void frmDNC::StartDNC_Click()
{
    ReadDncOptions();
    SaveDncOptions();
    request();
}

QString frmDNC::prepData() const
{
    return boxText(txtPrepData);
}

QString frmDNC::finishData() const
{
    return boxText(txtFinishData);
}

PrepareSettings frmDNC::prepareSettings() const
{
    PrepareSettings s;
    s.RS422 = m_options && m_options->RS422->isChecked();
    s.directStart = DLCheckItems[3]->isChecked();
    s.txtDirect = txtDirect->text();
    s.DNCStartingBlock = DNCStartingBlock;
    s.txtNWord = txtNWord->text();
    s.txtPrepData = prepData();
    s.txtFinishData = finishData();
    return s;
}

void frmDNC::copyOptionsTexts(bool always)
{
    if (!m_options)
        return;
    copyLines(m_options->finishData(), m_copiedFinish, txtFinishData, always);
    copyLines(m_options->prepData(), m_copiedPrep, txtPrepData, always);
}

void frmDNC::showEvent(QShowEvent *event)
{
    // The lines belong to the options dialog: the window opens on them as
    // they stand there.
    copyOptionsTexts(true);
    RequestDialog::showEvent(event);
}

void frmDNC::changeEvent(QEvent *event)
{
    // Back from another window, the window shows lines changed in the
    // options dialog meanwhile. What the operator typed here is kept
    // otherwise, also when the click that brings the window back is the
    // one on Start DNC.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        copyOptionsTexts(false);
    RequestDialog::changeEvent(event);
}

bool frmDNC::eventFilter(QObject *watched, QEvent *event)
{
    // An option that took the focus without being selected (pressed, and
    // released off it) took Tab with it; it goes back once the focus moves on.
    if (event->type() == QEvent::FocusOut) {
        if (auto *option = qobject_cast<QRadioButton *>(watched); option && option->group())
            tabToSelected(option->group());
    }
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        cancel();
        return true;
    }
    return RequestDialog::eventFilter(watched, event);
}
