/*
 * Turns an NC program read from a QIODevice into moves, arcs, dwells and machine events, all
 * reported to an NcSink. run first calls prescan over the whole text to find the O-numbered
 * sections, mark those that end in M99 and decide whether the program is for a lathe, then seeks
 * back and executes block after block through readBlock and execute. execute reads a block's G
 * codes, then its feed, speed and tool words, then its M codes, and finally draws the one kind of
 * motion the block asks for. Modal state such as position, plane, units and the active canned
 * cycle lives in members. Subprogram calls and lathe cycle contours share one stack of frames,
 * each jump seeks the line source, and m_skipNextLine makes the loop drop a line it has already
 * executed.
 */
#include "NcInterpreter.h"

#include <QIODevice>

#include <algorithm>
#include <cmath>

namespace
{
// How far an arc's end may be off the circle its start and centre give
// before it is not taken as an arc: 0.01 mm, or a thousandth of a large radius.
double arcTolerance(double radius)
{
    // Worked: a radius of 5 gives 0.01 mm, and a radius of 50 gives 0.05 mm.
    return std::max(0.01, radius * 1e-3);
}

// Equal, a coordinate at the machine's home included.
bool same(const NcVec &a, const NcVec &b)
{
    // NaN never equals itself, so without the isnan test an unchanged coordinate at home would
    // always count as a change, and moveTo would send a move that goes nowhere.
    for (int i = 0; i < 3; ++i) {
        if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))))
            return false;
    }
    return true;
}

int code(const NcWord &w)
{
    // Rounded to the nearest whole code, so G1.0 and G01 both give 1; isWhole decides beforehand
    // whether a fraction such as G18.1 is refused.
    return int(std::lround(w.value));
}

bool isWhole(const NcWord &w)
{
    return std::abs(w.value - std::round(w.value)) < 1e-9;
}

QString number(double v)
{
    // Up to ten significant digits, with trailing zeros trimmed by the 'g' format.
    return QString::number(v, 'g', 10);
}
} // namespace

NcInterpreter::NcInterpreter(NcSink &sink, Options options) : m_sink(sink), m_options(options) {}

namespace
{
// What the first reading of a program looks for, in a line's words: a
// program number, an M99, a G18, a Y. Only these letters are looked at, so
// that the whole text is not parsed twice.
struct LineMarks {
    int programNumber = -1;
    bool m99 = false;
    bool g18 = false;
    bool y = false;
};

LineMarks markLine(QByteArrayView text)
{
    LineMarks marks;
    const qsizetype n = text.size();
    // An O counts as a program number only before any word other than N, so "N5 O100" names a
    // program but "G0 O100" does not.
    bool first = true; // no word yet but an N
    // Values above 100000000 and numbers followed by a point are refused, so neither a huge number
    // nor G18.1 counts as a match, while M099 still reads as 99.
    const auto numberAt = [&](qsizetype i, long *value) {
        while (i < n && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        long v = 0;
        bool any = false;
        for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
            v = v * 10 + (text[i] - '0');
            any = true;
            if (v > 100000000)
                return false;
        }
        if (i < n && text[i] == '.')
            return false; // G18.1 is not G18
        *value = v;
        return any;
    };
    for (qsizetype i = 0; i < n; ++i) {
        char c = text[i];
        if (c == '(') {
            const qsizetype close = text.sliced(i).indexOf(')');
            if (close < 0)
                break;
            // i lands on ')' and the loop's ++i steps past it; an unclosed '(' ends the line, as
            // it does in readBlock.
            i += close;
            continue;
        }
        if (c == ';')
            break;
        c = char(c & ~0x20);
        if (c < 'A' || c > 'Z')
            continue;
        long v = 0;
        switch (c) {
        case 'O':
            if (first && numberAt(i + 1, &v))
                marks.programNumber = int(v);
            break;
        case 'M':
            if (numberAt(i + 1, &v) && v == 99)
                marks.m99 = true;
            break;
        case 'G':
            if (numberAt(i + 1, &v) && v == 18)
                marks.g18 = true;
            break;
        // Any Y word counts, whatever its number, because a single Y anywhere makes prescan choose
        // a mill.
        case 'Y':
            marks.y = true;
            break;
        default:
            break;
        }
        if (c != 'N')
            first = false;
    }
    return marks;
}
} // namespace

bool NcInterpreter::prescan(NcLineSource &source)
{
    QByteArrayView text;
    bool sawZx = false;
    bool sawY = false;
    while (source.next(&text)) {
        // m_stop is optional; it is polled once a line, so a stop takes effect within one line.
        if (m_stop && m_stop->load(std::memory_order_relaxed)) {
            m_error = QStringLiteral("stopped");
            return false;
        }
        const LineMarks marks = markLine(text);
        // Each O line opens a section holding its number and the place of that line; an M99 marks
        // the latest section as a subprogram, and an M99 before any O is ignored.
        if (marks.programNumber >= 0)
            m_sections.append(
                {marks.programNumber, {source.lineOffset(), source.lineNumber()}, false});
        if (marks.m99 && !m_sections.isEmpty())
            m_sections.last().subprogram = true;
        sawZx |= marks.g18;
        sawY |= marks.y;
    }
    // A read error makes the prescan fail rather than choose the machine from part of the text.
    if (!source.errorString().isEmpty()) {
        m_error = source.errorString();
        return false;
    }
    switch (m_options.machine) {
    case Machine::Lathe:
        m_lathe = true;
        break;
    case Machine::Mill:
        m_lathe = false;
        break;
    case Machine::Detect:
        // Detect picks a lathe when some line has G18 and no line has a Y word, so one Y anywhere
        // makes it a mill.
        m_lathe = sawZx && !sawY;
        break;
    }
    return true;
}

bool NcInterpreter::run(QIODevice &device)
{
    NcLineSource source(device);
    const qint64 begin = device.pos();
    if (!prescan(source))
        return false;
    // A file that holds its subprograms first begins where the first program
    // that is not one does: that is the one the operator would run.
    Place start{begin, 1};
    // Worked: with sections O100 (M99), O200 (M99) and O1, execution starts at O1; if the first
    // section is the main program, or there is only one section, execution starts at the
    // beginning.
    if (m_sections.size() > 1 && m_sections.first().subprogram) {
        for (const Section &s : std::as_const(m_sections)) {
            if (!s.subprogram) {
                start = s.at;
                break;
            }
        }
    }
    if (!source.seek(start.offset, start.line)) {
        m_error = source.errorString();
        return false;
    }
    m_source = &source;
    // A lathe draws in the ZX plane with Y held at 0, whatever the start position says.
    m_plane = m_lathe ? NcPlane::ZX : NcPlane::XY;
    m_pos = m_options.start;
    if (m_lathe)
        m_pos.y = 0;
    bool anyWords = false;
    QByteArrayView text;
    NcBlock block;
    Flow flow = Flow::Next;
    while (flow == Flow::Next && source.next(&text)) {
        if (m_stop && m_stop->load(std::memory_order_relaxed)) {
            m_error = QStringLiteral("stopped");
            return false;
        }
        // After a seek back to a line that was already executed (a call, a return, a finished
        // look-ahead), that line is read again and dropped here.
        if (m_skipNextLine) {
            m_skipNextLine = false;
            continue;
        }
        m_line = source.lineNumber();
        readBlock(text, &block);
        // Inside a subprogram a '%' works as M99. Otherwise a '%' before any words is passed over
        // as the tape's leader, and a later one ends the program.
        if (block.tapeMark) {
            if (!m_frames.isEmpty() && m_frames.last().contourEnd < 0)
                flow = returnFromSubprogram();
            else if (anyWords)
                break; // the end of the tape
            continue;
        }
        if (m_lathe) {
            // Only the first place of each N number is kept, so a repeated label points at its
            // first line; labels are stored only on a lathe, where turningCycle looks them up.
            const NcWord *n = block.find('N');
            if (n && !m_labels.contains(int(n->value)))
                m_labels.insert(int(n->value), {source.lineOffset(), m_line});
        }
        // A block that cannot be read as words is reported and skipped whole, including any words
        // that came before the problem.
        if (!block.problem.isEmpty()) {
            diagnostic(block.problem);
            continue;
        }
        if (block.words.isEmpty())
            continue;
        anyWords = true;
        flow = execute(block);
        // When the innermost frame is a cycle contour and this block carries its closing N number,
        // the contour is done. A G70, or a contour written before its cycle, returns to the
        // cycle's block and skips it; a contour written after a roughing cycle lets the program go
        // on.
        if (flow == Flow::Next && !m_frames.isEmpty() && m_frames.last().contourEnd >= 0) {
            const NcWord *n = block.find('N');
            if (n && int(n->value) == m_frames.last().contourEnd) {
                const Frame f = m_frames.takeLast();
                if (f.goBack) {
                    source.seek(f.back.offset, f.back.line);
                    m_skipNextLine = true;
                }
            }
        }
    }
    if (!source.errorString().isEmpty()) {
        m_error = source.errorString();
        return false;
    }
    // Contours whose closing block never came are reported; subprogram frames left open are
    // dropped without a diagnostic.
    for (const Frame &f : std::as_const(m_frames)) {
        if (f.contourEnd >= 0)
            m_sink.diagnostic(
                m_line, QStringLiteral("no block N%1 ends the cycle's contour").arg(f.contourEnd));
    }
    m_frames.clear();
    return true;
}

NcVec NcInterpreter::target(const NcBlock &block) const
{
    // Worked on a lathe, in millimetres, from x 10: X50 gives x 25 because X is a diameter, and
    // U-4 gives x 8. U and W count only on a lathe, and every other letter is ignored here.
    NcVec to = m_pos;
    const double k = scale();
    for (const NcWord &w : block.words) {
        int axis = -1;
        bool incremental = m_incremental;
        double v = w.value * k;
        switch (w.letter) {
        case 'X':
            axis = 0;
            break;
        case 'Y':
            axis = 1;
            break;
        case 'Z':
            axis = 2;
            break;
        case 'U':
            if (m_lathe) {
                axis = 0;
                incremental = true;
            }
            break;
        case 'W':
            if (m_lathe) {
                axis = 2;
                incremental = true;
            }
            break;
        default:
            break;
        }
        if (axis < 0)
            continue;
        if (m_lathe && axis == 0)
            v /= 2; // a diameter
        to[axis] = incremental ? to[axis] + v : v;
    }
    return to;
}

NcMove NcInterpreter::motion(NcMoveKind kind, const NcVec &to) const
{
    // Every move carries the modal state as it stands when the move is made, so feed, plane and
    // tool have to be updated before it.
    NcMove m;
    m.kind = kind;
    m.line = m_line;
    m.skippable = m_skippable;
    m.from = m_pos;
    m.to = to;
    m.plane = m_plane;
    m.feed = m_feed;
    m.perRevolution = m_perRevolution;
    m.tool = m_tool;
    return m;
}

void NcInterpreter::moveTo(NcMoveKind kind, const NcVec &to)
{
    // Zero-length moves are not sent; because unknown coordinates compare equal, homing the same
    // axes a second time sends nothing.
    if (same(to, m_pos))
        return;
    m_sink.move(motion(kind, to));
    m_pos = to;
}

void NcInterpreter::arc(const NcBlock &block, bool clockwise, const NcVec &to)
{
    const NcPlaneAxes ax = planeAxes(m_plane);
    // An arc needs known start and end coordinates, so an arc touching the machine's home is drawn
    // as a feed move.
    if (!m_pos.known() || !to.known()) {
        diagnostic(QStringLiteral("an arc from or to the machine's home is drawn straight"));
        moveTo(NcMoveKind::Feed, to);
        return;
    }
    const double su = m_pos[ax.u], sv = m_pos[ax.v];
    const double eu = to[ax.u], ev = to[ax.v];
    double cu = 0, cv = 0;
    const NcWord *r = block.find('R');
    if (r) {
        double radius = r->value * scale();
        const double du = eu - su, dv = ev - sv;
        const double d = std::hypot(du, dv);
        if (d < 1e-9) {
            diagnostic(
                QStringLiteral("an R arc that ends where it begins is not defined; not drawn"));
            m_pos = to;
            return;
        }
        const double half = d / 2;
        if (std::abs(radius) < half - arcTolerance(std::abs(radius))) {
            diagnostic(QStringLiteral(
                           "arc radius %1 does not reach its end point, %2 mm away; drawn straight")
                           .arg(number(std::abs(radius)))
                           .arg(number(d)));
            moveTo(NcMoveKind::Feed, to);
            return;
        }
        // h is the distance of the centre from the chord's midpoint, clamped at 0 for a radius
        // just under half the chord that the tolerance let through. Worked: from (0,0) to (10,0),
        // G3 R5 gives h 0 and centre (5,0); G2 R10 gives h 8.66, side -1 and centre (5,-8.66), the
        // short way over the top.
        const double h = std::sqrt(std::max(0.0, radius * radius - half * half));
        // The centre of the short way lies left of the chord for a
        // counter-clockwise arc; a negative R asks for the long way.
        double side = clockwise ? -1 : 1;
        if (radius < 0)
            side = -side;
        // (-dv/d, du/d) is the chord's unit normal pointing left, looking from start to end.
        cu = su + du / 2 + side * h * (-dv / d);
        cv = sv + dv / 2 + side * h * (du / d);
    } else {
        static constexpr char Offsets[3] = {'I', 'J', 'K'};
        // Only the offset letters of the plane's two axes count (I, J and K standing for X, Y and
        // Z), and a missing one of the two is taken as 0.
        const bool hasCentre = block.has(Offsets[ax.u]) || block.has(Offsets[ax.v]);
        if (!hasCentre) {
            diagnostic(QStringLiteral("an arc with neither R nor a centre is drawn straight"));
            moveTo(NcMoveKind::Feed, to);
            return;
        }
        // Offsets count from the start point whatever G90 or G91 says. Worked: from (10,0) to
        // (0,10) with I-10 J0, the centre is (0,0) and both radii are 10.
        cu = su + block.value(Offsets[ax.u]) * scale();
        cv = sv + block.value(Offsets[ax.v]) * scale();
        const double rs = std::hypot(su - cu, sv - cv);
        const double re = std::hypot(eu - cu, ev - cv);
        if (rs < 1e-9 || std::abs(rs - re) > arcTolerance(rs)) {
            diagnostic(QStringLiteral("arc radius does not close (%1 mm at the start, %2 mm at the "
                                      "end); drawn straight")
                           .arg(number(rs))
                           .arg(number(re)));
            moveTo(NcMoveKind::Feed, to);
            return;
        }
    }
    NcMove m = motion(NcMoveKind::Arc, to);
    // The centre keeps the start's coordinate on the axis normal to the plane.
    m.center = m_pos;
    m.center[ax.u] = cu;
    m.center[ax.v] = cv;
    m.clockwise = clockwise;
    m_sink.move(m);
    m_pos = to;
}

std::optional<NcInterpreter::Place> NcInterpreter::findLabel(int label)
{
    // Worked: for G70 P100 Q200 with N100 further ahead, the label is found by reading on, and
    // every N number passed on the way is stored too, so later look-ups need no scan.
    if (m_labels.contains(label))
        return m_labels.value(label);
    // Not met yet: look ahead, noting the labels passed on the way.
    const Place here{m_source->lineOffset(), m_source->lineNumber()};
    QByteArrayView text;
    NcBlock block;
    std::optional<Place> found;
    while (!found && m_source->next(&text)) {
        readBlock(text, &block);
        const NcWord *n = block.find('N');
        if (!n)
            continue;
        const Place p{m_source->lineOffset(), m_source->lineNumber()};
        if (!m_labels.contains(int(n->value)))
            m_labels.insert(int(n->value), p);
        if (int(n->value) == label)
            found = p;
    }
    // The source goes back to the start of the current line, so the next read would repeat it, and
    // m_skipNextLine drops that repeat. A label not found before the end of the text gives no
    // value.
    m_source->seek(here.offset, here.line);
    m_skipNextLine = true;
    return found;
}

bool NcInterpreter::turningCycle(const NcBlock &block, int g)
{
    if (!block.has('P') || !block.has('Q')) {
        // The first block of a two-block G71/G72 (depth and retract) draws nothing.
        return true;
    }
    const int p = int(block.value('P'));
    const int q = int(block.value('Q'));
    // Contours do not nest; a second cycle inside a contour is only reported.
    if (!m_frames.isEmpty() && m_frames.last().contourEnd >= 0) {
        diagnostic(QStringLiteral("a cycle inside a cycle's contour is not drawn"));
        return true;
    }
    const Place here{m_source->lineOffset(), m_source->lineNumber()};
    const std::optional<Place> start = findLabel(p);
    if (!start) {
        diagnostic(QStringLiteral("no block N%1 begins the cycle's contour").arg(p));
        return true;
    }
    Frame f;
    f.back = here;
    // G70 finishes along a contour written before it and comes back; a
    // roughing cycle's contour follows it, and the program goes on after it.
    f.goBack = g == 70 || start->offset < here.offset;
    f.contourEnd = q;
    if (g != 70)
        diagnostic(
            QStringLiteral("G%1 roughing passes are not drawn; the finished contour is").arg(g));
    m_frames.append(f);
    m_source->seek(start->offset, start->line);
    // The first line of the contour must run, so the skip set by findLabel's look-ahead is
    // cleared.
    m_skipNextLine = false;
    return true;
}

NcInterpreter::Flow NcInterpreter::callSubprogram(const NcBlock &block)
{
    const int program = int(block.value('P'));
    // The repeat count comes from L, else K, else 1, and is at least 1. M98 P100 L3 leaves 2
    // repeats, which returnFromSubprogram uses to run the body again.
    const int times = std::max(1, int(block.value('L', block.value('K', 1))));
    const auto s = std::find_if(m_sections.cbegin(), m_sections.cend(),
                                [&](const Section &x) { return x.number == program; });
    if (!block.has('P') || s == m_sections.cend()) {
        diagnostic(
            QStringLiteral("no subprogram O%1 in this file; the call is not drawn").arg(program));
        return Flow::Next;
    }
    // The limit counts every frame, cycle contours included, and also bounds a subprogram that
    // calls itself.
    if (m_frames.size() >= 16) {
        diagnostic(QStringLiteral("subprogram calls nested deeper than 16; the call is not drawn"));
        return Flow::Next;
    }
    Frame f;
    f.back = {m_source->lineOffset(), m_source->lineNumber()};
    f.start = s->at;
    f.repeats = times - 1;
    m_frames.append(f);
    m_source->seek(s->at.offset, s->at.line);
    m_skipNextLine = true; // the O block itself
    return Flow::Next;
}

NcInterpreter::Flow NcInterpreter::returnFromSubprogram()
{
    if (m_frames.isEmpty() || m_frames.last().contourEnd >= 0) {
        // M99 in the main program: the control would start it again, for ever.
        m_sink.programEnd(m_line);
        return Flow::End;
    }
    // A repeat restarts at the O line and a return goes back to the calling line; in both cases
    // that line was already read and is skipped.
    Frame &f = m_frames.last();
    if (f.repeats > 0) {
        --f.repeats;
        m_source->seek(f.start.offset, f.start.line);
    } else {
        const Place back = f.back;
        m_frames.removeLast();
        m_source->seek(back.offset, back.line);
    }
    m_skipNextLine = true;
    return Flow::Next;
}

void NcInterpreter::cycle(const NcBlock &block)
{
    if (m_plane != NcPlane::XY) {
        diagnostic(QStringLiteral("canned cycles are drawn only in the XY plane (G17)"));
        return;
    }
    const double k = scale();
    // Here K is read before L, the reverse of callSubprogram. R, Z, Q and P stay from earlier
    // blocks of the cycle, so later blocks need only X and Y.
    const int repeats = std::max(1, int(block.value('K', block.value('L', 1))));
    if (block.has('R'))
        m_cycleR = block.value('R') * k;
    if (block.has('Z')) {
        m_cycleZ = block.value('Z') * k;
        m_cycleHasZ = true;
    }
    if (block.has('Q'))
        m_cycleQ = std::abs(block.value('Q')) * k;
    if (block.has('P'))
        m_cycleP = block.value('P');
    if (!m_cycleHasZ) {
        diagnostic(QStringLiteral("a canned cycle without a Z depth is not drawn"));
        return;
    }
    for (int pass = 0; pass < repeats; ++pass) {
        // In G91 each pass adds X and Y again, so G91 G81 X10 K3 drills three holes 10 apart.
        NcVec at = m_pos;
        // Only X and Y place the hole; Z and R are the cycle's levels.
        for (const NcWord &w : block.words) {
            if (w.letter != 'X' && w.letter != 'Y')
                continue;
            const int axis = w.letter == 'X' ? 0 : 1;
            at[axis] = m_incremental ? at[axis] + w.value * k : w.value * k;
        }
        // Worked: starting at Z 50 in G91 with R-45 Z-10, r is 5 and the bottom is -5; in G90, R
        // and Z are taken as they stand.
        const double initial = m_cycleInitial;
        // In G91 R counts from the initial level and Z from R.
        const double r = m_incremental ? initial + m_cycleR : m_cycleR;
        const double bottom = m_incremental ? r + m_cycleZ : m_cycleZ;
        const double back = m_returnToInitial ? initial : r;
        // The tool moves to the hole at its current height and then drops to R at rapid; each of
        // these moves is skipped when nothing changes.
        at.z = m_pos.z;
        moveTo(NcMoveKind::Rapid, at);
        at.z = r;
        moveTo(NcMoveKind::Rapid, at);
        const auto down = [&](NcMoveKind kind, double z) {
            at.z = z;
            moveTo(kind, at);
        };
        // P counts milliseconds here, so P500 dwells half a second, unlike G4, where a P written
        // with a point counts seconds.
        const double dwell = m_cycleP / 1000.0; // P in milliseconds
        switch (m_cycle) {
        case 83:
        case 73:
            if (m_cycleQ <= 0) {
                diagnostic(
                    QStringLiteral("a peck cycle without a peck depth Q is drawn as one stroke"));
                down(NcMoveKind::Feed, bottom);
            } else {
                double depth = r;
                // Pecks go down at most Q each until the bottom. G83 goes back up to R after each
                // peck and returns at rapid to PeckClearanceMm above the last depth; G73 only
                // backs off by PeckClearanceMm. Worked for G83 with r 2, Q 3 and bottom -5: feeds
                // to -1, -4 and -5, with two retracts to 2 between them.
                while (depth > bottom + 1e-9) {
                    const double next = std::max(depth - m_cycleQ, bottom);
                    if (m_cycle == 83 && depth < r)
                        down(NcMoveKind::Rapid, depth + PeckClearanceMm);
                    down(NcMoveKind::Feed, next);
                    depth = next;
                    if (depth > bottom + 1e-9)
                        down(NcMoveKind::Rapid, m_cycle == 83 ? r : depth + PeckClearanceMm);
                }
            }
            down(NcMoveKind::Rapid, back);
            break;
        case 82:
            down(NcMoveKind::Feed, bottom);
            m_sink.dwell(m_line, dwell);
            down(NcMoveKind::Rapid, back);
            break;
        case 84:
        case 85:
        case 89:
            // Out at the feed: a tap unscrews, a reamer or boring bar comes back cutting.
            down(NcMoveKind::Feed, bottom);
            if (m_cycle != 85)
                m_sink.dwell(m_line, dwell);
            down(NcMoveKind::Feed, r);
            down(NcMoveKind::Rapid, back);
            break;
        case 86:
            down(NcMoveKind::Feed, bottom);
            // G86 stops the spindle at the bottom and reports the stop with the speed last set.
            m_sink.spindle(m_line, NcSpindle::Off, m_spindleSpeed, m_constantSurface);
            down(NcMoveKind::Rapid, back);
            break;
        case 81:
        default:
            down(NcMoveKind::Feed, bottom);
            down(NcMoveKind::Rapid, back);
            break;
        }
    }
}

void NcInterpreter::endCycle()
{
    // The cycle's levels and depths end with it.
    m_cycle = 0;
    m_cycleHasZ = false;
    m_cycleQ = 0;
    m_cycleP = 0;
}

NcInterpreter::Flow NcInterpreter::execute(const NcBlock &block)
{
    // Every move this block makes is marked skippable when the block begins with '/'.
    m_skippable = block.blockDelete;
    const double k = scale();
    // Non-modal and modal G words first, as a control reads a block.
    bool home = false;
    bool machineCoordinates = false;
    bool dwell = false;
    int turning = 0;
    bool motionWord = false;
    bool cycleStarted = false;
    for (const NcWord &w : block.words) {
        if (w.letter != 'G')
            continue;
        // A fractional G ends the block at once, with no feed, tool, M or motion word applied, but
        // G codes read earlier in the same block have already changed the modal state.
        if (!isWhole(w)) {
            diagnostic(QStringLiteral("G%1 is not interpreted; the block is not drawn")
                           .arg(number(w.value)));
            return Flow::Next;
        }
        const int g = code(w);
        switch (g) {
        case 0:
        case 1:
        case 2:
        case 3:
            // A motion code ends a canned cycle, as G80 does.
            m_motion = g;
            if (m_cycle)
                endCycle();
            motionWord = true;
            break;
        case 4:
            dwell = true;
            break;
        case 17:
            m_plane = NcPlane::XY;
            break;
        case 18:
            m_plane = NcPlane::ZX;
            break;
        case 19:
            m_plane = NcPlane::YZ;
            break;
        case 20:
            m_inch = true;
            break;
        case 21:
            m_inch = false;
            break;
        case 28:
        case 30:
            home = true;
            break;
        case 53:
            machineCoordinates = true;
            break;
        case 54:
        case 55:
        case 56:
        case 57:
        case 58:
        case 59:
            m_sink.workOffset(m_line, g);
            break;
        case 40: // cutter radius compensation and tool length: recorded, not applied
        case 41:
        case 42:
        case 43:
        case 44:
        case 49:
        case 61: // path control modes: nothing to draw
        case 64:
            break;
        case 50: // scaling off on a mill, a spindle speed limit on a lathe
            break;
        case 96:
        case 97:
            m_constantSurface = g == 96;
            break;
        case 70:
        case 71:
        case 72:
            if (!m_lathe) {
                diagnostic(
                    QStringLiteral("G%1 is not interpreted on a mill; the block is not drawn")
                        .arg(g));
                return Flow::Next;
            }
            turning = g;
            break;
        case 80:
            endCycle();
            break;
        case 73:
        case 81:
        case 82:
        case 83:
        case 84:
        case 85:
        case 86:
        case 89:
            // Only a cycle that starts from none records the initial level, so switching from G81
            // to G83 keeps the level already recorded.
            if (!m_cycle)
                cycleStarted = true;
            m_cycle = g;
            break;
        case 90:
            m_incremental = false;
            break;
        case 91:
            m_incremental = true;
            break;
        case 94:
            m_perRevolution = false;
            break;
        case 95:
            m_perRevolution = true;
            break;
        case 98:
        case 99:
            // Feed per minute or per turn on a lathe; the cycle's return level on a mill.
            if (m_lathe)
                m_perRevolution = g == 99;
            else
                m_returnToInitial = g == 98;
            break;
        default:
            diagnostic(QStringLiteral("G%1 is not interpreted; the block is not drawn").arg(g));
            return Flow::Next;
        }
    }
    // The Z recorded is the one from before this block moves.
    if (cycleStarted)
        m_cycleInitial = m_pos.z;

    // Feed, speed and tool words.
    bool toolChange = false;
    for (const NcWord &w : block.words) {
        switch (w.letter) {
        case 'F':
            m_feed = w.value * k;
            break;
        // Worked: G20 G96 S500 stores 152.4, in metres a minute.
        case 'S':
            // A surface speed is written in feet a minute in an inch program.
            m_spindleSpeed = m_constantSurface && m_inch ? w.value * 0.3048 : w.value;
            break;
        // Worked: on a lathe T0303 gives tool 3 and T5 gives tool 5; on a mill T only selects a
        // tool, and the change waits for M6.
        case 'T':
            // On a lathe T0101 is tool 1 with offset 1, and changes at once.
            m_toolSelected = m_lathe && w.value >= 100 ? int(w.value) / 100 : int(w.value);
            if (m_lathe)
                toolChange = true;
            break;
        case 'H':
        case 'D':
            // In a G70 to G72 block, H and D are not reported as tool offsets.
            if (!turning)
                m_sink.toolOffset(m_line, w.letter, int(w.value));
            break;
        case 'A':
        case 'B':
        case 'C':
            diagnostic(QStringLiteral("rotary axis %1 is not drawn").arg(QChar(w.letter)));
            break;
        default:
            break;
        }
    }
    bool end = false;
    bool call = false;
    bool back = false;
    for (const NcWord &w : block.words) {
        if (w.letter != 'M')
            continue;
        switch (code(w)) {
        case 3:
            m_sink.spindle(m_line, NcSpindle::Clockwise, m_spindleSpeed, m_constantSurface);
            break;
        case 4:
            m_sink.spindle(m_line, NcSpindle::CounterClockwise, m_spindleSpeed, m_constantSurface);
            break;
        case 5:
            m_sink.spindle(m_line, NcSpindle::Off, m_spindleSpeed, m_constantSurface);
            break;
        case 6:
            toolChange = true;
            break;
        case 7:
            m_sink.coolant(m_line, NcCoolant::Mist);
            break;
        case 8:
            m_sink.coolant(m_line, NcCoolant::Flood);
            break;
        case 9:
            m_sink.coolant(m_line, NcCoolant::Off);
            break;
        case 2:
        case 30:
            end = true;
            break;
        case 98:
            call = true;
            break;
        case 99:
            back = true;
            break;
        default:
            break; // stops and the machine's own functions: nothing to draw
        }
    }
    // A change to the tool already in place is still reported, with the same number.
    if (toolChange && m_toolSelected != m_tool) {
        m_tool = m_toolSelected;
        m_sink.toolChange(m_line, m_tool);
    } else if (toolChange) {
        m_sink.toolChange(m_line, m_tool);
    }

    // U and W count as axis words only on a lathe, matching target.
    const bool axisWords = block.has('X') || block.has('Y') || block.has('Z') ||
                           (m_lathe && (block.has('U') || block.has('W')));
    // Only one of the branches below runs, in this order, so G4 X2 dwells and never moves X. M98,
    // M99 and the end codes are acted on after the branch, so a move in the same block is drawn
    // before the jump.
    if (dwell) {
        // X, U or a P with a point: seconds; a P without one: milliseconds.
        double seconds = 0;
        // Worked: G4 P500 is 0.5 s, G4 P1.5 is 1.5 s, and G4 X2 or U2 is 2 s; X and U are neither
        // scaled nor halved here.
        if (const NcWord *p = block.find('P'))
            seconds = p->point ? p->value : p->value / 1000.0;
        else
            seconds = block.value('X', block.value('U'));
        m_sink.dwell(m_line, seconds);
    } else if (turning) {
        turningCycle(block, turning);
    } else if (home) {
        // Through the point named, then the named axes (all of them, if none
        // is named) go home, where they are no longer known in the part's
        // coordinates.
        NcVec via = target(block);
        // Worked on a lathe: G28 U0 makes no first move, since U0 adds nothing, and then sends
        // only X home; Y is never sent home on a lathe.
        moveTo(NcMoveKind::Rapid, via);
        NcVec at = m_pos;
        const bool all = !axisWords;
        if (all || block.has('X') || block.has('U'))
            at.x = NcVec::unknown();
        if (!m_lathe && (all || block.has('Y')))
            at.y = NcVec::unknown();
        if (all || block.has('Z') || block.has('W'))
            at.z = NcVec::unknown();
        moveTo(NcMoveKind::Rapid, at);
        m_sink.machineHome(m_line);
    } else if (machineCoordinates) {
        // G53 without axis words does nothing here.
        if (axisWords) {
            NcVec at = m_pos;
            if (block.has('X'))
                at.x = NcVec::unknown();
            if (block.has('Y') && !m_lathe)
                at.y = NcVec::unknown();
            if (block.has('Z'))
                at.z = NcVec::unknown();
            moveTo(NcMoveKind::Rapid, at);
            m_sink.machineHome(m_line);
        }
    } else if (m_cycle) {
        // While a cycle is active, a block with X, Y, Z or R drills another hole, and a block
        // without them draws nothing.
        if (axisWords || block.has('R'))
            cycle(block);
    } else if (axisWords || ((m_motion == 2 || m_motion == 3) && motionWord &&
                             (block.has('I') || block.has('J') || block.has('K')))) {
        // An arc may have no axis words when its own block names G2 or G3 and a centre offset. G2
        // I-5 then ends where it starts, and arc draws a full circle of radius 5.
        const NcVec to = target(block);
        switch (m_motion) {
        case 0:
            moveTo(NcMoveKind::Rapid, to);
            break;
        case 1:
            moveTo(NcMoveKind::Feed, to);
            break;
        case 2:
        case 3:
            arc(block, m_motion == 2, to);
            break;
        default:
            break;
        }
    }

    if (call)
        return callSubprogram(block);
    if (back)
        return returnFromSubprogram();
    // M2 or M30 reports the end of the program and stops run's loop.
    if (end) {
        m_sink.programEnd(m_line);
        return Flow::End;
    }
    return Flow::Next;
}
