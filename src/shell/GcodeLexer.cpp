#include "shell/GcodeLexer.h"

#include "shell/GcodeStyle.h"

#include <Qsci/qsciscintilla.h>

#include <iterator>

GcodeLexer::GcodeLexer(QObject *parent) : QsciLexerCustom(parent) {}

const char *GcodeLexer::language() const
{
    return "G-code";
}

namespace
{

// What each style is called and its colour, in the order of GcodeStyle::Style.
struct Look {
    const char *description;
    QRgb colour;
};
const Look Looks[] = {
    {"Default", qRgb(0x00, 0x00, 0x00)},
    {"Comment", qRgb(0x00, 0x80, 0x00)},
    {"Block number", qRgb(0x80, 0x80, 0x80)},
    {"G and M code", qRgb(0x00, 0x00, 0xc0)},
    {"Axis word", qRgb(0x80, 0x00, 0x40)},
    {"Tape mark", qRgb(0xc0, 0x00, 0x00)},
    {"Feed, speed and tool word", qRgb(0x80, 0x60, 0x00)},
};
static_assert(std::size(Looks) == GcodeStyle::Feed + 1, "a look for every style");

const Look *lookOf(int style)
{
    return style >= 0 && style < int(std::size(Looks)) ? &Looks[style] : nullptr;
}

} // namespace

QString GcodeLexer::description(int style) const
{
    const Look *look = lookOf(style);
    return look ? QString::fromLatin1(look->description) : QString();
}

QColor GcodeLexer::defaultColor(int style) const
{
    const Look *look = lookOf(style);
    return look ? QColor(look->colour) : QColor(Qt::black);
}

QFont GcodeLexer::defaultFont(int style) const
{
    QFont f = m_font;
    if (style == GcodeStyle::Comment)
        f.setItalic(true);
    return f;
}

void GcodeLexer::setBaseFont(const QFont &font)
{
    m_font = font;
    setDefaultFont(font);
    for (int s = GcodeStyle::Default; s <= GcodeStyle::Feed; ++s)
        setFont(defaultFont(s), s);
}

namespace
{
// Above this many bytes a styling request colours only what is on screen.
constexpr int kLazyLimit = 256 * 1024;
} // namespace

void GcodeLexer::styleText(int start, int end)
{
    QsciScintilla *ed = editor();
    if (!ed || end <= start)
        return;
    // Jumping to the end of a large program asks for everything before the
    // screen too; colouring 50 MB would cost a second. Lines are independent,
    // so colour the screen now and the rest as it scrolls into view.
    if (end - start > kLazyLimit) {
        const int first = static_cast<int>(
            ed->SendScintilla(QsciScintillaBase::SCI_DOCLINEFROMVISIBLE,
                              ed->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE)));
        const int firstPos = static_cast<int>(
            ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, qMax(0, first - 5)));
        if (firstPos > start)
            start = firstPos;
    }
    styleRange(start, end);
}

void GcodeLexer::styleVisible()
{
    QsciScintilla *ed = editor();
    if (!ed)
        return;
    const long first =
        ed->SendScintilla(QsciScintillaBase::SCI_DOCLINEFROMVISIBLE,
                          ed->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE));
    const long count = ed->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN) + 2;
    const int start =
        static_cast<int>(ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, first));
    const long lastLine =
        qMin(first + count, ed->SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT) - 1);
    const int end =
        static_cast<int>(ed->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, lastLine));
    if (end > start)
        styleRange(start, end);
}

void GcodeLexer::styleRange(int start, int end)
{
    QsciScintilla *ed = editor();
    if (!ed || end <= start)
        return;
    const int length = end - start;
    const char *text = static_cast<const char *>(reinterpret_cast<void *>(
        ed->SendScintilla(QsciScintillaBase::SCI_GETRANGEPOINTER, static_cast<unsigned long>(start),
                          static_cast<long>(length))));
    if (!text)
        return;
    m_styles.resize(static_cast<std::size_t>(length));
    GcodeStyle::classify(text, static_cast<std::size_t>(length), m_styles.data());
    startStyling(start);
    // One call for the whole range: per-token styling calls would make a
    // large program take seconds to colour.
    ed->SendScintilla(QsciScintillaBase::SCI_SETSTYLINGEX, static_cast<unsigned long>(length),
                      m_styles.data());
}
