/*
 * Builds the Replace dialog in twips: two history combos, an options frame with two check boxes, a
 * range frame with three option buttons, then OK and Cancel. The range buttons keep ReplaceRange
 * in step through chkRange_Click. LoadStoredSettings sets the controls from the settings file.
 * OK_Click adds both texts to their histories, writes the settings and raises ReplaceFile, and
 * replaceRequest reads the controls when the main window's timer runs the replace. An event filter
 * on every child makes Esc cancel from whichever control has the focus.
 */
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

using DialogGeometry::placed;
using DialogGeometry::twipsRect;
namespace SC = SettingsCatalogue;

frmReplace::frmReplace(QWidget *parent, const QString &iniPath) : RequestDialog(parent, iniPath)
{
    setUp("frmReplace", QStringLiteral("Replace"), 4680, 4560, true);
    SearchItem = HistoryCombo::inFrame(QStringLiteral("Search For:"), 120, 120, "SearchItem", this);
    ReplaceItem =
        HistoryCombo::inFrame(QStringLiteral("Replace With:"), 120, 1200, "ReplaceItem", this);

    auto *optionsFrame = new QGroupBox(QStringLiteral("Options:"), this);
    optionsFrame->setGeometry(twipsRect(120, 2400, 2055, 1335));
    chkWholeWord = new QCheckBox(QStringLiteral("Whole Word Only"), optionsFrame);
    chkWholeWord->setObjectName(QStringLiteral("chkWholeWord"));
    chkMatchCase = new QCheckBox(QStringLiteral("Match Case"), optionsFrame);
    chkMatchCase->setObjectName(QStringLiteral("chkMatchCase"));
    // The width 2055 - 240 leaves 120 twips on each side inside the 2055-twip frame.
    placed(chkWholeWord, 120, 240, 2055 - 240, 0);
    placed(chkMatchCase, 120, 600, 2055 - 240, 0);

    auto *rangeFrame = new QGroupBox(QStringLiteral("Range:"), this);
    rangeFrame->setGeometry(twipsRect(2400, 2400, 2055, 1335));
    m_rangeGroup = addOptions(
        chkRange,
        {QStringLiteral("Prompted"), QStringLiteral("Next Case"), QStringLiteral("All Cases")},
        rangeFrame, QRect(120, 240, 2055 - 240, 0), "chkRange");
    // Prompted is checked before onSelect connects, so chkRange_Click does not run; ReplaceRange
    // already starts at 0 to match it.
    chkRange[0]->setChecked(true);
    onSelect(m_rangeGroup, [this](int id) { chkRange_Click(id); });

    // Both buttons sit on one line, 4080 twips down. OK_Click runs on a click of OK.
    OK = addButtons(QStringLiteral("OK"), "OK", twipsRect(2160, 4080, 1095, 375),
                    twipsRect(3480, 4080, 1095, 375), [this] { OK_Click(); });
    DialogGeometry::fitCaptions(this);

    // Keys reach the window before its controls.
    const auto children = findChildren<QWidget *>();
    for (QWidget *child : children)
        child->installEventFilter(this);
}

frmReplace::~frmReplace() = default;

void frmReplace::LoadStoredSettings(clsIniFile &ini)
{
    ReplaceRange = SC::readInt(ini, SC::ReplaceRange);
    // A range no button stands for (a hand-edited file) falls back to the
    // default rather than leaving the dialog showing one range and doing
    // another.
    if (ReplaceRange < 0 || ReplaceRange > 2)
        ReplaceRange = SC::ReplaceRange.defaultInt;
    // A button that is already checked selects nothing new when checked again, so onSelect's
    // callback would not run; it is called directly instead. Either way chkRange_Click runs once,
    // as a click would.
    if (chkRange[ReplaceRange]->isChecked())
        chkRange_Click(ReplaceRange);
    else
        chkRange[ReplaceRange]->setChecked(true);
    chkWholeWord->setChecked(SC::readInt(ini, SC::ReplaceWholeWord) != 0);
    chkMatchCase->setChecked(SC::readInt(ini, SC::ReplaceMatchCase) != 0);
    HistoryCombo::load(SearchItem, ini, SC::RSearchItemSize, SC::RSearchItem);
    HistoryCombo::load(ReplaceItem, ini, SC::ReplaceItemSize, SC::ReplaceItem);
}

ReplaceRequest frmReplace::replaceRequest() const
{
    ReplaceRequest request;
    // The search text goes through searchBytes and the replacement through documentBytes. A
    // character outside Latin-1 becomes '?' in the replacement, as if typed, but makes the search
    // text match nothing.
    request.text = SearchOperations::searchBytes(SearchItem->currentText());
    request.replacement = SearchOperations::documentBytes(ReplaceItem->currentText());
    request.options =
        SearchOperations::findOptions(chkWholeWord->isChecked(), chkMatchCase->isChecked());
    // Taken from ReplaceRange, which chkRange_Click keeps equal to the checked button's id.
    request.range = ReplaceRange;
    return request;
}

void frmReplace::chkRange_Click(int index)
{
    // The ids are 0 to 2, so the narrowing to qint16 keeps them whole.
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
    // The item loops also stop once a write has failed, so at most one message appears.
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
    // The histories are updated first, so the saved lists include the texts about to be used;
    // request() comes last, after the settings are written.
    HistoryCombo::add(SearchItem);
    HistoryCombo::add(ReplaceItem);
    SaveReplaceSettings();
    request();
}

bool frmReplace::eventFilter(QObject *watched, QEvent *e)
{
    // Esc is taken here from whichever control has the focus; returning true keeps the control
    // from also handling the key.
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape) {
        cancel();
        return true;
    }
    return RequestDialog::eventFilter(watched, e);
}
