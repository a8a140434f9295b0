/*
 * A top-level help window with a search box above a text browser. open() turns a path or URL into
 * the browser's source, and startSearch() empties and focuses the box.
 */
#include "shell/HelpViewer.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

HelpViewer::HelpViewer(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("NCOrvex Help"));
    resize(640, 560);
    auto *layout = new QVBoxLayout(this);
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(QStringLiteral("Search the help"));
    m_browser = new QTextBrowser(this);
    m_browser->setOpenExternalLinks(true);
    layout->addWidget(m_search);
    layout->addWidget(m_browser);
    connect(m_search, &QLineEdit::returnPressed, this, [this] {
        // find() searches forward from the cursor. On a miss the cursor goes back to the start and
        // the search runs once more, so the search wraps around the page.
        if (!m_browser->find(m_search->text())) {
            m_browser->moveCursor(QTextCursor::Start);
            m_browser->find(m_search->text());
        }
    });
}

bool HelpViewer::open(const QString &source, QString *error)
{
    QUrl url(source);
    if (url.scheme().isEmpty() || url.scheme().size() == 1) // a plain path, or a drive letter
        url = QUrl::fromLocalFile(QFileInfo(source).absoluteFilePath());
    m_browser->setSource(url);
    // setSource() reports nothing, so an empty page is the only sign that the source could not be
    // loaded.
    if (m_browser->toPlainText().isEmpty()) {
        *error = QStringLiteral("The help file \"%1\" could not be shown.").arg(source);
        return false;
    }
    return true;
}

void HelpViewer::startSearch()
{
    m_search->clear();
    m_search->setFocus();
}
