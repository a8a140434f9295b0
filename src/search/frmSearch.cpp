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

using DialogGeometry::px;
using DialogGeometry::twipsRect;
namespace SC = SettingsCatalogue;

frmSearch::frmSearch(QWidget *parent, const QString &iniPath) : QDialog(parent), m_iniPath(iniPath)
{
    setObjectName(QStringLiteral("frmSearch"));
    setWindowTitle(QStringLiteral("Find"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setFixedSize(px(4815), px(2730));

    auto *searchFrame = new QGroupBox(QStringLiteral("Search For:"), this);
    searchFrame->setGeometry(twipsRect(240, 120, 4335, 975));
    SearchItem = new QComboBox(searchFrame);
    SearchItem->setObjectName(QStringLiteral("SearchItem"));
    SearchItem->setEditable(true);
    // The history is kept by OK; Enter must not add to it on its own.
    SearchItem->setInsertPolicy(QComboBox::NoInsert);
    SearchItem->setGeometry(px(240), px(360), px(3855),
                            qMax(px(315), SearchItem->sizeHint().height()));

    auto *optionsFrame = new QGroupBox(QStringLiteral("Options:"), this);
    optionsFrame->setGeometry(twipsRect(240, 1200, 2295, 1335));
    auto makeCheck = [&](const char *name, const QString &caption, int top) {
        auto *box = new QCheckBox(caption, optionsFrame);
        box->setObjectName(QLatin1String(name));
        box->setGeometry(px(120), px(top), px(2295 - 240), box->sizeHint().height());
        connect(box, &QCheckBox::clicked, SearchItem, [this] { SearchItem->setFocus(); });
        return box;
    };
    chkWholeWord = makeCheck("chkWholeWord", QStringLiteral("Whole Word Only"), 240);
    chkMatchCase = makeCheck("chkMatchCase", QStringLiteral("Match Case"), 600);
    chkWordWrap = makeCheck("chkWordWrap", QStringLiteral("Word Wrap"), 960);

    OK = new QPushButton(QStringLiteral("OK"), this);
    OK->setObjectName(QStringLiteral("OK"));
    OK->setGeometry(twipsRect(2760, 2160, 855, 375));
    Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    Cancel->setGeometry(twipsRect(3720, 2160, 855, 375));
    // Enter confirms only from the search text; elsewhere it does nothing.
    OK->setAutoDefault(false);
    Cancel->setAutoDefault(false);
    DialogGeometry::fitCaptions(this);
    connect(OK, &QPushButton::clicked, this, &frmSearch::OK_Click);
    connect(Cancel, &QPushButton::clicked, this, &frmSearch::Cancel_Click);

    SearchItem->installEventFilter(this);
    SearchItem->lineEdit()->installEventFilter(this);

    // Activation counts when the dialog is reached from another window of
    // this program, not when the operator returns from another program.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *window) {
        if (window && window != windowHandle())
            m_activatePending = true;
    });
}

frmSearch::~frmSearch() = default;

clsIniFile &frmSearch::ini()
{
    if (!m_ini)
        m_ini = m_iniPath.isEmpty() ? std::make_unique<clsIniFile>()
                                    : std::make_unique<clsIniFile>(m_iniPath);
    return *m_ini;
}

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
        m_activatePending = false;
        Form_Activate();
    }
    return QDialog::event(e);
}

void frmSearch::showEvent(QShowEvent *e)
{
    if (!m_placed) {
        m_placed = true;
        DialogGeometry::centreOnScreen(this);
    }
    m_activatePending = true;
    QDialog::showEvent(e);
}

void frmSearch::Form_Activate()
{
    clsIniFile &settings = ini();
    chkWholeWord->setChecked(SC::readInt(settings, SC::SearchWholeWord) != 0);
    chkWordWrap->setChecked(SC::readInt(settings, SC::SearchWordWrap) != 0);
    chkMatchCase->setChecked(SC::readInt(settings, SC::SearchMatchCase) != 0);
    const int n = SC::readInt(settings, SC::SearchItemSize);
    for (int i = 0; i < n; ++i)
        HistoryCombo::setEntry(SearchItem, i, SC::readItem(settings, SC::SearchItem, i));
    SearchItem->setEditText(SearchItem->count() > 0 ? SearchItem->itemText(0) : QString());
    SearchItem->setFocus();
}

void frmSearch::AddSearchHistory()
{
    HistoryCombo::add(SearchItem);
}

void frmSearch::SaveSearchSettings()
{
    clsIniFile &settings = ini();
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
    SearchFile = true;
    hide();
}

void frmSearch::Cancel_Click()
{
    SearchFile = false;
    hide();
}

void frmSearch::reject()
{
    Cancel_Click();
}

// Only the window itself losing the focus counts, not one of its controls;
// it holds the focus only when none of its controls can take it.
void frmSearch::focusOutEvent(QFocusEvent *e)
{
    QDialog::focusOutEvent(e);
    Cancel_Click();
}

bool frmSearch::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent *>(e)->key()) {
        case Qt::Key_Escape:
            Cancel_Click();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            OK_Click();
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, e);
}
