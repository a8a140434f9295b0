#include "search/frmReplace.h"

#include "host/Host.h"
#include "search/DialogGeometry.h"
#include "search/HistoryCombo.h"
#include "settings/SettingsCatalogue.h"
#include "settings/clsIniFile.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

using DialogGeometry::px;
using DialogGeometry::twipsRect;
namespace SC = SettingsCatalogue;

namespace
{

QComboBox *historyCombo(const QString &caption, int top, const char *name, QWidget *parent)
{
    auto *frame = new QGroupBox(caption, parent);
    frame->setGeometry(twipsRect(120, top, 4335, 975));
    auto *combo = new QComboBox(frame);
    combo->setObjectName(QLatin1String(name));
    combo->setEditable(true);
    // The history is kept by OK; Enter must not add to it on its own.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setGeometry(px(240), px(360), px(3855), qMax(px(315), combo->sizeHint().height()));
    return combo;
}

void loadHistory(clsIniFile &ini, const SC::Setting &size, const SC::Setting &item,
                 QComboBox *combo)
{
    const int n = SC::readInt(ini, size);
    for (int i = 0; i < n; ++i)
        HistoryCombo::setEntry(combo, i, SC::readItem(ini, item, i));
}

} // namespace

frmReplace::frmReplace(QWidget *parent, const QString &iniPath)
    : QDialog(parent), m_iniPath(iniPath)
{
    setObjectName(QStringLiteral("frmReplace"));
    setWindowTitle(QStringLiteral("Replace"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setFixedSize(px(4680), px(4560));

    SearchItem = historyCombo(QStringLiteral("Search For:"), 120, "SearchItem", this);
    ReplaceItem = historyCombo(QStringLiteral("Replace With:"), 1200, "ReplaceItem", this);

    auto *optionsFrame = new QGroupBox(QStringLiteral("Options:"), this);
    optionsFrame->setGeometry(twipsRect(120, 2400, 2055, 1335));
    chkWholeWord = new QCheckBox(QStringLiteral("Whole Word Only"), optionsFrame);
    chkWholeWord->setObjectName(QStringLiteral("chkWholeWord"));
    chkMatchCase = new QCheckBox(QStringLiteral("Match Case"), optionsFrame);
    chkMatchCase->setObjectName(QStringLiteral("chkMatchCase"));
    chkWholeWord->setGeometry(px(120), px(240), px(2055 - 240), chkWholeWord->sizeHint().height());
    chkMatchCase->setGeometry(px(120), px(600), px(2055 - 240), chkMatchCase->sizeHint().height());

    auto *rangeFrame = new QGroupBox(QStringLiteral("Range:"), this);
    rangeFrame->setGeometry(twipsRect(2400, 2400, 2055, 1335));
    m_rangeGroup = new QButtonGroup(this);
    const QString captions[] = {QStringLiteral("Prompted"), QStringLiteral("Next Case"),
                                QStringLiteral("All Cases")};
    for (int i = 0; i < 3; ++i) {
        chkRange[i] = new QRadioButton(captions[i], rangeFrame);
        chkRange[i]->setObjectName(QStringLiteral("chkRange%1").arg(i));
        chkRange[i]->setGeometry(px(120), px(240 + 360 * i), px(2055 - 240),
                                 chkRange[i]->sizeHint().height());
        m_rangeGroup->addButton(chkRange[i], i);
    }
    chkRange[0]->setChecked(true);
    // Selecting a button from code counts as a click, as the main window's
    // load relies on.
    connect(m_rangeGroup, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            chkRange_Click(id);
    });

    OK = new QPushButton(QStringLiteral("OK"), this);
    OK->setObjectName(QStringLiteral("OK"));
    OK->setGeometry(twipsRect(2160, 4080, 1095, 375));
    Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    Cancel->setGeometry(twipsRect(3480, 4080, 1095, 375));
    // No button answers Enter unless it has the focus.
    OK->setAutoDefault(false);
    Cancel->setAutoDefault(false);
    DialogGeometry::fitCaptions(this);
    connect(OK, &QPushButton::clicked, this, &frmReplace::OK_Click);
    connect(Cancel, &QPushButton::clicked, this, &frmReplace::Cancel_Click);

    // Keys reach the window before its controls.
    const auto children = findChildren<QWidget *>();
    for (QWidget *child : children)
        child->installEventFilter(this);
}

frmReplace::~frmReplace() = default;

clsIniFile &frmReplace::ini()
{
    if (!m_ini)
        m_ini = m_iniPath.isEmpty() ? std::make_unique<clsIniFile>()
                                    : std::make_unique<clsIniFile>(m_iniPath);
    return *m_ini;
}

void frmReplace::LoadStoredSettings(clsIniFile &ini)
{
    ReplaceRange = SC::readInt(ini, SC::ReplaceRange);
    // A range no button stands for (a hand-edited file) falls back to the
    // default rather than leaving the dialog showing one range and doing
    // another.
    if (ReplaceRange < 0 || ReplaceRange > 2)
        ReplaceRange = SC::ReplaceRange.defaultInt;
    if (chkRange[ReplaceRange]->isChecked())
        chkRange_Click(ReplaceRange);
    else
        chkRange[ReplaceRange]->setChecked(true);
    chkWholeWord->setChecked(SC::readInt(ini, SC::ReplaceWholeWord) != 0);
    chkMatchCase->setChecked(SC::readInt(ini, SC::ReplaceMatchCase) != 0);
    loadHistory(ini, SC::RSearchItemSize, SC::RSearchItem, SearchItem);
    loadHistory(ini, SC::ReplaceItemSize, SC::ReplaceItem, ReplaceItem);
    SearchItem->setEditText(SearchItem->count() > 0 ? SearchItem->itemText(0) : QString());
    ReplaceItem->setEditText(ReplaceItem->count() > 0 ? ReplaceItem->itemText(0) : QString());
}

ReplaceRequest frmReplace::replaceRequest() const
{
    ReplaceRequest request;
    request.text = SearchOperations::searchBytes(SearchItem->currentText());
    request.replacement = SearchOperations::documentBytes(ReplaceItem->currentText());
    request.options =
        SearchOperations::findOptions(chkWholeWord->isChecked(), chkMatchCase->isChecked());
    request.range = ReplaceRange;
    return request;
}

void frmReplace::chkRange_Click(int index)
{
    ReplaceRange = qint16(index);
}

void frmReplace::SaveReplaceSettings()
{
    clsIniFile &settings = ini();
    // Stops at the first failed write: one message, and the replace itself
    // still runs, since the history is only a convenience.
    bool ok = SC::writeInt(settings, SC::ReplaceWholeWord, chkWholeWord->isChecked() ? 1 : 0) &&
              SC::writeInt(settings, SC::ReplaceMatchCase, chkMatchCase->isChecked() ? 1 : 0) &&
              SC::writeInt(settings, SC::ReplaceRange, ReplaceRange) &&
              SC::writeInt(settings, SC::RSearchItemSize, qint16(SearchItem->count())) &&
              SC::writeInt(settings, SC::ReplaceItemSize, qint16(ReplaceItem->count()));
    for (int i = 0; ok && i < SearchItem->count(); ++i)
        ok = SC::writeItem(settings, SC::RSearchItem, i, SearchItem->itemText(i));
    for (int i = 0; ok && i < ReplaceItem->count(); ++i)
        ok = SC::writeItem(settings, SC::ReplaceItem, i, ReplaceItem->itemText(i));
    if (!ok)
        Host::current().message(
            QStringLiteral("The replace settings were not saved. %1").arg(settings.LastError()),
            MsgIcon::Critical);
}

void frmReplace::OK_Click()
{
    HistoryCombo::add(SearchItem);
    HistoryCombo::add(ReplaceItem);
    SaveReplaceSettings();
    ReplaceFile = true;
    hide();
}

void frmReplace::Cancel_Click()
{
    ReplaceFile = false;
    hide();
}

void frmReplace::reject()
{
    Cancel_Click();
}

void frmReplace::showEvent(QShowEvent *e)
{
    if (!m_placed) {
        m_placed = true;
        DialogGeometry::centreOnScreen(this);
    }
    QDialog::showEvent(e);
}

bool frmReplace::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape) {
        Cancel_Click();
        return true;
    }
    return QDialog::eventFilter(watched, e);
}
