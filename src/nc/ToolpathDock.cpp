#include "ToolpathDock.h"

#include "ToolpathPanel.h"

#include <Qsci/qsciscintilla.h>

ToolpathDock::ToolpathDock(QWidget *parent) : QDockWidget(QStringLiteral("Toolpath"), parent)
{
    setObjectName(QStringLiteral("ToolpathDock"));
    m_panel = new ToolpathPanel(this);
    // The dock waits for edits to settle before it reads the text; the panel
    // need not wait again.
    m_panel->setSettleInterval(0);
    setWidget(m_panel);
    m_settle.setSingleShot(true);
    m_settle.setInterval(SettleMs);
    connect(&m_settle, &QTimer::timeout, this, &ToolpathDock::refresh);
    connect(m_panel, &ToolpathPanel::lineActivated, this, &ToolpathDock::goToLine);
    connect(this, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible && m_stale)
            refresh();
    });
}

void ToolpathDock::follow(QsciScintilla *editor)
{
    if (editor == m_editor)
        return;
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_editor = editor;
    if (editor) {
        m_connections << connect(editor, &QsciScintilla::textChanged, this,
                                 &ToolpathDock::textChanged);
        m_connections << connect(editor, &QsciScintilla::cursorPositionChanged, this,
                                 [this](int line, int) { m_panel->setCaretLine(line + 1); });
    }
    m_panel->setSentLine(editor && editor == m_sentEditor ? m_sentLine : -1);
    m_stale = true;
    refresh();
}

void ToolpathDock::setSentLine(QsciScintilla *editor, int line)
{
    m_sentEditor = line >= 0 ? editor : nullptr;
    m_sentLine = line;
    if (editor && editor == m_editor)
        m_panel->setSentLine(line);
}

void ToolpathDock::textChanged()
{
    m_stale = true;
    m_settle.start();
}

void ToolpathDock::textWritten(QsciScintilla *editor)
{
    if (editor == m_editor && m_fileOf && m_fileOf(editor))
        textChanged();
}

void ToolpathDock::refresh()
{
    if (!isVisible())
        return; // read when shown
    m_stale = false;
    if (!m_editor) {
        m_panel->setProgram({});
        return;
    }
    int line = 0, index = 0;
    m_editor->getCursorPosition(&line, &index);
    if (const std::optional<FileSource> file = m_fileOf ? m_fileOf(m_editor) : std::nullopt) {
        // A copy of a program this large would hold it in memory twice: the
        // picture is made from its file, and kept through edits until they
        // are saved.
        if (file->path.isEmpty()) {
            m_shownFile.clear();
            m_panel->setProgram({});
            m_panel->setNote(tr("large program: save it to see its toolpath"));
        } else {
            if (!file->edited || file->path != m_shownFile)
                m_panel->setProgramFile(file->path);
            m_shownFile = file->path;
            m_panel->setNote(file->edited ? tr("large program: the toolpath shows it as last saved")
                                          : QString());
        }
        m_panel->setCaretLine(line + 1);
        return;
    }
    m_shownFile.clear();
    m_panel->setNote({});
    // The document's bytes as they are (one byte a character): a copy for
    // the interpreter's thread, taken in one move.
    const auto length = m_editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    const auto *text = reinterpret_cast<const char *>(
        static_cast<quintptr>(m_editor->SendScintilla(QsciScintillaBase::SCI_GETCHARACTERPOINTER)));
    m_panel->setProgram(QByteArray(text, qsizetype(length)));
    m_panel->setCaretLine(line + 1);
}

void ToolpathDock::goToLine(int line)
{
    if (!m_editor || line < 1)
        return;
    m_editor->setCursorPosition(line - 1, 0);
    m_editor->ensureLineVisible(line - 1);
    m_editor->setFocus();
}
