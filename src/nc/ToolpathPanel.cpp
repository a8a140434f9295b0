/*
 * Collects a program's text or file path, waits for edits to settle, and has a ToolpathJob
 * interpret it off the user-interface thread. Each setProgram or setProgramFile call restarts the
 * settle timer, so only the last source within the interval reaches interpret. The job's finished
 * signal feeds showResult, which rebuilds the status figures, lists the diagnostics and hands the
 * result to the view. Clicks on a drawn move or a diagnostic come back out as lineActivated with a
 * 1-based line.
 */
#include "ToolpathPanel.h"

#include "ToolpathJob.h"
#include "ToolpathView.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace
{
// Past this many, the remaining diagnostics are summed up in one closing item instead of being
// listed.
constexpr qsizetype MaxListedDiagnostics = 1000;

// The test !(lo <= hi) catches both an inverted pair (an axis the program never gave) and NaN,
// shown as "-"; otherwise, e.g., 0 and 12.5 give "0.000..12.500".
QString range(double lo, double hi)
{
    if (!(lo <= hi))
        return QStringLiteral("-");
    return QStringLiteral("%1..%2").arg(lo, 0, 'f', 3).arg(hi, 0, 'f', 3);
}

// Rounded to whole seconds first: 59.6 becomes 60, giving "about 1 min 0 s"; 3725 gives 3725/3600
// = 1 h and 125/60 = 2 min, so "about 1 h 2 min".
QString runTime(double seconds)
{
    const qint64 s = std::llround(seconds);
    if (s < 60)
        return ToolpathPanel::tr("about %1 s").arg(s);
    if (s < 3600)
        return ToolpathPanel::tr("about %1 min %2 s").arg(s / 60).arg(s % 60);
    return ToolpathPanel::tr("about %1 h %2 min").arg(s / 3600).arg((s % 3600) / 60);
}
} // namespace

ToolpathPanel::ToolpathPanel(QWidget *parent)
    : QWidget(parent), m_view(new ToolpathView(this)), m_job(new ToolpathJob(this)),
      m_status(new QLabel(this)), m_diagnostics(new QListWidget(this))
{
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    // QT_TR_NOOP only marks the text for translation, so the untranslated text can also serve as
    // each button's object name, which stays the same in every language.
    const struct {
        const char *text;
        ToolpathView::Orientation orientation;
    } views[] = {{QT_TR_NOOP("Top"), ToolpathView::Orientation::Top},
                 {QT_TR_NOOP("Front"), ToolpathView::Orientation::Front},
                 {QT_TR_NOOP("Side"), ToolpathView::Orientation::Side},
                 {QT_TR_NOOP("Iso"), ToolpathView::Orientation::Iso}};
    for (const auto &v : views) {
        auto *b = new QToolButton(this);
        b->setText(tr(v.text));
        b->setObjectName(QLatin1String(v.text));
        const ToolpathView::Orientation o = v.orientation;
        connect(b, &QToolButton::clicked, m_view, [this, o] { m_view->setOrientation(o); });
        buttons->addWidget(b);
    }
    auto *fit = new QToolButton(this);
    fit->setText(tr("Fit"));
    fit->setObjectName(QStringLiteral("Fit"));
    connect(fit, &QToolButton::clicked, m_view, &ToolpathView::zoomToFit);
    buttons->addWidget(fit);
    buttons->addStretch();
    m_machine = new QComboBox(this);
    m_machine->setObjectName(QStringLiteral("machine"));
    m_machine->addItem(tr("Detect"), int(NcInterpreter::Machine::Detect));
    m_machine->addItem(tr("Mill"), int(NcInterpreter::Machine::Mill));
    m_machine->addItem(tr("Lathe"), int(NcInterpreter::Machine::Lathe));
    m_machine->setToolTip(tr("Machine: a lathe takes X as a diameter"));
    // The new machine applies to the starts that follow, so the program is interpreted again at
    // once, without waiting for the settle timer.
    connect(m_machine, &QComboBox::currentIndexChanged, this, [this] {
        m_job->setMachine(NcInterpreter::Machine(m_machine->currentData().toInt()));
        interpret();
    });
    buttons->addWidget(m_machine);

    m_status->setObjectName(QStringLiteral("status"));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_diagnostics->setObjectName(QStringLiteral("diagnostics"));
    m_diagnostics->setMaximumHeight(120);
    m_diagnostics->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addLayout(buttons);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_status);
    layout->addWidget(m_diagnostics);

    m_settle.setSingleShot(true);
    // The default settle delay; the dock sets it to zero because it already waits for edits
    // itself.
    m_settle.setInterval(300);
    connect(&m_settle, &QTimer::timeout, this, &ToolpathPanel::interpret);
    connect(m_job, &ToolpathJob::finished, this, &ToolpathPanel::showResult);
    connect(m_view, &ToolpathView::moveClicked, this, &ToolpathPanel::lineActivated);
    connect(m_diagnostics, &QListWidget::itemClicked, this, &ToolpathPanel::activateDiagnostic);
    connect(m_diagnostics, &QListWidget::itemActivated, this, &ToolpathPanel::activateDiagnostic);
}

ToolpathPanel::~ToolpathPanel() = default;

void ToolpathPanel::setProgram(const QByteArray &text)
{
    // Text and path are kept exclusive: the other one is cleared, and m_fromFile decides which one
    // interpret passes to the job.
    m_text = text;
    m_path.clear();
    m_fromFile = false;
    m_settle.start();
}

void ToolpathPanel::setProgramFile(const QString &path)
{
    m_text.clear();
    m_path = path;
    m_fromFile = true;
    m_settle.start();
}

void ToolpathPanel::setNote(const QString &note)
{
    // The note is stored so that showResult can recombine it with fresh figures: figures and note
    // go on separate lines, and either one shows alone when the other is empty.
    m_note = note;
    m_status->setText(note.isEmpty()        ? m_figures
                      : m_figures.isEmpty() ? note
                                            : m_figures + QLatin1Char('\n') + note);
}

void ToolpathPanel::setCaretLine(int line)
{
    m_view->setHighlightedLine(line);
}

void ToolpathPanel::setSentLine(int line)
{
    m_view->setSentLine(line);
}

void ToolpathPanel::interpret()
{
    // Starting the job drops any run still in progress, so only the result of this start is ever
    // delivered to showResult.
    if (m_fromFile)
        m_job->start(m_path);
    else
        m_job->start(m_text);
}

void ToolpathPanel::showResult(std::shared_ptr<const ToolpathResult> result)
{
    QStringList status;
    // An error takes precedence over the figures; empty extents mean the program made no moves.
    if (!result->error.isEmpty()) {
        status << result->error;
    } else if (result->extents.empty()) {
        status << tr("no moves");
    } else {
        const NcExtents &e = result->extents;
        status << QStringLiteral("X %1  Y %2  Z %3 mm")
                      .arg(range(e.min().x, e.max().x), range(e.min().y, e.max().y),
                           range(e.min().z, e.max().z));
        status << runTime(result->seconds);
        if (result->inch)
            status << tr("program in inches");
        if (result->lathe)
            status << tr("lathe, X as radius");
    }
    // Joined with a middle dot; calling setNote then puts the current note back under the new
    // figures.
    m_figures = status.join(QStringLiteral("  \u00b7  "));
    setNote(m_note);

    m_diagnostics->clear();
    const QList<NcDiagnostic> &diagnostics = result->toolpath.diagnostics();
    // A file that is not NC at all can give one per line: the list would
    // cost more than the picture and tell no more than its head does.
    const qsizetype listed = std::min<qsizetype>(diagnostics.size(), MaxListedDiagnostics);
    for (qsizetype i = 0; i < listed; ++i) {
        const NcDiagnostic &d = diagnostics[i];
        auto *item =
            new QListWidgetItem(tr("line %1: %2").arg(d.line).arg(d.reason), m_diagnostics);
        // Only real diagnostics carry their line in UserRole; the "more" item has none, so
        // activateDiagnostic ignores clicks on it.
        item->setData(Qt::UserRole, d.line);
    }
    if (diagnostics.size() > listed)
        new QListWidgetItem(tr("... and %1 more").arg(diagnostics.size() - listed), m_diagnostics);
    m_diagnostics->setVisible(m_diagnostics->count() > 0);

    // The view receives the result only after the status and list are up to date, so resultReady
    // signals a complete picture.
    m_view->setResult(std::move(result));
    emit resultReady();
}

void ToolpathPanel::activateDiagnostic(QListWidgetItem *item)
{
    if (item && item->data(Qt::UserRole).isValid())
        emit lineActivated(item->data(Qt::UserRole).toInt());
}
