#include "shell/frmAbout.h"

#include "host/Host.h"
#include "shell/Pictures.h"
#include "shell/SystemReport.h"
#include "shell/frmSysInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSysInfo>

#ifdef Q_OS_WIN
#include <QSettings>
#endif

const QString frmAbout::PuzzleFile = QStringLiteral("Tilvar.DLL");

namespace
{

const QString HiddenWord = QStringLiteral("wolf");

QFont bodyFont(const QSize &size)
{
    QFont body(QStringLiteral("DejaVu Sans"));
    body.setPixelSize(qMax(7, static_cast<int>(size.height() * 0.038)));
    return body;
}

// The About box's picture. The machining scene goes below `textBottom`, the
// lower edge of the tagline, however many lines the tagline takes.
void drawPicture(QPainter &p, const QSize &size, qreal textBottom)
{
    const qreal w = size.width(), h = size.height();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, w * 0.3, h);
    g.setColorAt(0, QColor(0x1c, 0x2a, 0x40));
    g.setColorAt(1, QColor(0x44, 0x5c, 0x7a));
    p.fillRect(QRectF(0, 0, w, h), g);

    // A spindle over a contour with its tool path: what the program feeds.
    // It was drawn for the band from 30% to 75% of the height; a taller
    // tagline pushes it down, and it shrinks to stay above the footer.
    const qreal sceneTop = qMax(h * 0.3, textBottom + h * 0.02);
    const qreal scale = qMin<qreal>(1.0, (h * 0.77 - sceneTop) / (h * 0.45));
    p.save();
    p.translate(w * 0.08, sceneTop);
    p.scale(scale, scale);
    p.translate(-w * 0.08, -h * 0.3);
    const QColor steel(0x90, 0xa4, 0xb8), accent(0xe0, 0x70, 0x10);
    p.setPen(QPen(steel.darker(130), 2));
    p.setBrush(QColor(0x55, 0x6c, 0x86));
    p.drawRoundedRect(QRectF(w * 0.08, h * 0.55, w * 0.6, h * 0.2), 6, 6);
    QPainterPath path;
    path.moveTo(w * 0.1, h * 0.53);
    path.lineTo(w * 0.25, h * 0.53);
    path.arcTo(QRectF(w * 0.25, h * 0.45, w * 0.16, h * 0.16), 180, -180);
    path.lineTo(w * 0.66, h * 0.53);
    p.setPen(QPen(accent, 2.5, Qt::DashLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.setPen(QPen(steel.darker(130), 2));
    p.setBrush(steel);
    p.drawRect(QRectF(w * 0.55, h * 0.3, w * 0.08, h * 0.16));
    p.setBrush(QColor(0xd0, 0xd8, 0xe0));
    p.drawPolygon(QPolygonF({{w * 0.575, h * 0.46}, {w * 0.605, h * 0.46}, {w * 0.59, h * 0.52}}));
    p.restore();

    const QRectF iconRect(w * 0.06, h * 0.07, h * 0.16, h * 0.16);
    Pictures::applicationIcon().paint(&p, iconRect.toRect());

    QFont title(QStringLiteral("DejaVu Sans"));
    title.setBold(true);
    title.setPixelSize(qMax(8, static_cast<int>(h * 0.1)));
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRectF(iconRect.right() + w * 0.04, iconRect.top(), w * 0.7, iconRect.height()),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("NCOrvex"));

    p.setFont(bodyFont(size));
    p.setPen(QColor(0xc8, 0xd0, 0xd8));
    p.drawText(QRectF(w * 0.06, h * 0.8, w * 0.7, h * 0.16), Qt::AlignLeft | Qt::TextWordWrap,
               QStringLiteral("Free software under the GPL-3.0-or-later.\nBuilt with Qt %1 and "
                              "QScintilla.")
                   .arg(QString::fromLatin1(qVersion())));
}

#ifdef Q_OS_WIN
// A registry value as text; false and an empty text when it is missing.
bool GetKeyValue(const QString &rootKey, const QString &keyPath, const QString &valueName,
                 QString &value)
{
    QSettings key(rootKey + QLatin1Char('\\') + keyPath, QSettings::NativeFormat);
    const QVariant v = key.value(valueName);
    if (!v.isValid()) {
        value.clear();
        return false;
    }
    value = v.toString();
    return true;
}
#endif

} // namespace

frmAbout::frmAbout(QWidget *owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("About NCOrvex"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The window and button sizes are twips of the client area.
    setFixedSize(twips(7515), twips(6135));

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setGeometry(twips(5880), twips(5040), twips(1467), twips(345));
    cmdOK->setDefault(true); // Enter; Esc rejects the dialog, which closes it as well
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);

    cmdSysInfo = new QPushButton(QStringLiteral("&System Info..."), this);
    cmdSysInfo->setGeometry(twips(5880), twips(5520), twips(1452), twips(345));
    cmdSysInfo->setAutoDefault(false);
    connect(cmdSysInfo, &QPushButton::clicked, this, &frmAbout::StartSysInfo);

    // Real text over the picture, as tall as its lines need with the font
    // this system has; the picture makes room below it.
    lblTagline = new QLabel(QStringLiteral("Version " NCORVEX_VERSION "\nNC program editor and "
                                           "serial link for the Orvex machining centre"),
                            this);
    lblTagline->setObjectName(QStringLiteral("lblTagline"));
    lblTagline->setWordWrap(true);
    lblTagline->setFont(bodyFont(size()));
    QPalette white = lblTagline->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    lblTagline->setPalette(white);
    const int taglineWidth = qRound(width() * 0.88);
    lblTagline->setGeometry(qRound(width() * 0.06), qRound(height() * 0.28), taglineWidth,
                            lblTagline->heightForWidth(taglineWidth));

    // Key preview: every character typed in the box passes here first. Keys
    // always go to one of the buttons, the box's only focusable controls; a
    // filter on the box itself would see each key again as it propagates.
    cmdOK->installEventFilter(this);
    cmdSysInfo->installEventFilter(this);
    cmdOK->setFocus();

    programFolder = QCoreApplication::applicationDirPath();
}

int frmAbout::twips(int t) const
{
    const QScreen *s = screen();
    const double dpi = s ? s->logicalDotsPerInchX() : 96.0;
    return qRound(t * dpi / 1440.0);
}

bool frmAbout::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent *>(event)->text();
        for (QChar c : text)
            KeyPress(c);
    }
    return QDialog::eventFilter(watched, event);
}

void frmAbout::KeyPress(QChar typed)
{
    LastKeys = LastKeys.right(3) + typed;
    if (LastKeys.toLower() == HiddenWord)
        startPuzzle();
}

void frmAbout::startPuzzle()
{
    // Nothing waits for the puzzle and nothing is kept of it: each word
    // starts another copy.
    const QString path = puzzlePath();
    if (!startProgram || !startProgram(path))
        Host::current().message(QStringLiteral("Could not start the puzzle \"%1\".")
                                    .arg(QDir::toNativeSeparators(path)),
                                MsgIcon::Exclamation);
}

QString frmAbout::puzzlePath() const
{
    return QDir(programFolder).filePath(PuzzleFile);
}

bool frmAbout::startDetached(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return false;
    return QProcess::startDetached(path, {}, QFileInfo(path).absolutePath());
}

void frmAbout::StartSysInfo()
{
    bool shown = false;
#ifdef Q_OS_WIN
    const QString hklm = QStringLiteral("HKEY_LOCAL_MACHINE");
    QString value;
    if (GetKeyValue(hklm, QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO"),
                    QStringLiteral("PATH"), value)) {
        shown = QProcess::startDetached(value, {});
    } else if (GetKeyValue(hklm, QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location"),
                           QStringLiteral("MSINFO"), value) &&
               QFileInfo(value + QStringLiteral("\\MSINFO32.EXE")).isFile()) {
        shown = QProcess::startDetached(value + QStringLiteral("\\MSINFO32.EXE"), {});
    } else {
        shown = showOwnSysInfo();
    }
#else
    // No platform program for it here: our own report.
    shown = showOwnSysInfo();
#endif
    if (!shown)
        Host::current().message(QStringLiteral("System Information Is Unavailable At This Time"));
}

bool frmAbout::showOwnSysInfo()
{
    if (!m_sysInfo) {
        const SystemReport::Facts facts = SystemReport::gather(
            QStringLiteral(NCORVEX_VERSION),
            QStringLiteral("%1, %2").arg(QStringLiteral(__DATE__), QSysInfo::buildAbi()),
            settingsPath);
        const QString report = SystemReport::text(facts);
        if (report.isEmpty())
            return false;
        m_sysInfo = new frmSysInfo(report, this);
        m_sysInfo->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_sysInfo->show();
    m_sysInfo->raise();
    m_sysInfo->activateWindow();
    return true;
}

void frmAbout::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    drawPicture(p, size(), lblTagline->geometry().bottom() + 1);
}
