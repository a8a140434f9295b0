/*
 * Builds the Find dialog: a history combo, three option check boxes, then OK and Cancel. Unlike
 * the Replace dialog, it reloads its options and history from the settings file after each show,
 * and on each activation reached from another of the program's windows, through m_activatePending
 * and Form_Activate. OK, or Enter or Return in the search text, adds the text to the history,
 * writes the settings and raises the request flag; Esc and the window losing the focus cancel.
 * findRequest reads the controls when the main window's timer runs the find.
 */
#include "search/frmSearch.h"

#include "search/DialogGeometry.h"
#include "search/HistoryCombo.h"
#include "settings/SettingsCatalogue.h"
#include "settings/clsIniFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

using DialogGeometry::placed;
using DialogGeometry::twipsRect;
namespace SC = SettingsCatalogue;

frmSearch::frmSearch(QWidget *parent, const QString &iniPath) : RequestDialog(parent, iniPath)
{
    setUp("frmSearch", QStringLiteral("Find"), 4815, 2730, true);
    SearchItem = HistoryCombo::inFrame(QStringLiteral("Search For:"), 240, 120, "SearchItem", this);

    auto *optionsFrame = new QGroupBox(QStringLiteral("Options:"), this);
    optionsFrame->setGeometry(twipsRect(240, 1200, 2295, 1335));
    auto makeCheck = [&](const char *name, const QString &caption, int top) {
        auto *box = placed(new QCheckBox(caption, optionsFrame), 120, top, 2295 - 240, 0);
        box->setObjectName(QLatin1String(name));
        // A click on an option sends the focus back to the search text, where Enter confirms.
        connect(box, &QCheckBox::clicked, SearchItem, [this] { SearchItem->setFocus(); });
        return box;
    };
    chkWholeWord = makeCheck("chkWholeWord", QStringLiteral("Whole Word Only"), 240);
    chkMatchCase = makeCheck("chkMatchCase", QStringLiteral("Match Case"), 600);
    chkWordWrap = makeCheck("chkWordWrap", QStringLiteral("Word Wrap"), 960);

    // Enter confirms only from the search text; elsewhere it does nothing.
    OK = addButtons(QStringLiteral("OK"), "OK", twipsRect(2760, 2160, 855, 375),
                    twipsRect(3720, 2160, 855, 375), [this] { OK_Click(); });
    DialogGeometry::fitCaptions(this);

    // Typed keys reach the combo's line edit rather than the combo itself, so both get the filter.
    SearchItem->installEventFilter(this);
    SearchItem->lineEdit()->installEventFilter(this);

    // Activation counts when the dialog is reached from another window of
    // this program, not when the operator returns from another program.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *window) {
        // A null window (the focus leaving the program) and the dialog's own window leave the flag
        // as it is.
        if (window && window != windowHandle())
            m_activatePending = true;
    });
}

frmSearch::~frmSearch() = default;

FindRequest frmSearch::findRequest() const
{
    FindRequest request;
    request.text = SearchOperations::searchBytes(SearchItem->currentText());
    request.options =
        SearchOperations::findOptions(chkWholeWord->isChecked(), chkMatchCase->isChecked());
    request.wordWrap = chkWordWrap->isChecked();
    return request;
}

bool frmSearch::event(QEvent *e)
{
    if (e->type() == QEvent::WindowActivate && m_activatePending) {
        // The flag is lowered before the reload, so one pending activation gives exactly one
        // reload.
        m_activatePending = false;
        Form_Activate();
    }
    return RequestDialog::event(e);
}

void frmSearch::showEvent(QShowEvent *e)
{
    // Showing the dialog always makes the next activation reload it.
    m_activatePending = true;
    RequestDialog::showEvent(e);
}

void frmSearch::Form_Activate()
{
    clsIniFile &settings = ini();
    // Choices changed and then cancelled since the last OK give way to the stored values.
    chkWholeWord->setChecked(SC::readInt(settings, SC::SearchWholeWord) != 0);
    chkWordWrap->setChecked(SC::readInt(settings, SC::SearchWordWrap) != 0);
    chkMatchCase->setChecked(SC::readInt(settings, SC::SearchMatchCase) != 0);
    HistoryCombo::load(SearchItem, settings, SC::SearchItemSize, SC::SearchItem);
    SearchItem->setFocus();
}

void frmSearch::AddSearchHistory()
{
    HistoryCombo::add(SearchItem);
}

void frmSearch::SaveSearchSettings()
{
    clsIniFile &settings = ini();
    // These are the keys Form_Activate reads, so the next activation shows these choices.
    SC::writeInt(settings, SC::SearchWholeWord, chkWholeWord->isChecked() ? 1 : 0);
    SC::writeInt(settings, SC::SearchWordWrap, chkWordWrap->isChecked() ? 1 : 0);
    SC::writeInt(settings, SC::SearchMatchCase, chkMatchCase->isChecked() ? 1 : 0);
    SC::writeInt(settings, SC::SearchItemSize, qint16(SearchItem->count()));
    for (int i = 0; i < SearchItem->count(); ++i)
        SC::writeItem(settings, SC::SearchItem, i, SearchItem->itemText(i));
}

void frmSearch::OK_Click()
{
    AddSearchHistory();
    SaveSearchSettings();
    request();
}

// Only the window itself losing the focus counts, not one of its controls;
// it holds the focus only when none of its controls can take it.
void frmSearch::focusOutEvent(QFocusEvent *e)
{
    RequestDialog::focusOutEvent(e);
    // Losing the focus is handled like Cancel: the flag is lowered and the dialog is hidden.
    cancel();
}

bool frmSearch::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent *>(e)->key()) {
        case Qt::Key_Escape:
            cancel();
            return true;
        // Only the search text and its line edit have this filter, so Return and Enter confirm
        // only there, running OK_Click directly rather than through the button.
        case Qt::Key_Return:
        case Qt::Key_Enter:
            OK_Click();
            return true;
        default:
            break;
        }
    }
    return RequestDialog::eventFilter(watched, e);
}
