/*
 * Keeps the moves in memory as a sink. Each move becomes a ToolpathMove of floats taken relative
 * to an origin fixed at the first move. Moves are packed into 2 MB blocks of 65536, and a block is
 * added only when the last one is full. A stored move keeps only its end: its start is the
 * previous move's end, or the first move's start. Lookups by editor line go through a sorted index
 * of (line, move) pairs, built on first use and cleared whenever a move is added.
 */
#include "Toolpath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace
{
// A block of moves is one huge page: faulting millions of moves in 4 KB
// pages costs more than interpreting them on this system, where huge pages
// come only on request.
constexpr std::size_t BlockBytes = std::size_t(2) << 20;
// 2 MB over 65536 moves means a ToolpathMove must stay 32 bytes.
static_assert((std::size_t(1) << 16) * sizeof(ToolpathMove) == BlockBytes,
              "a block of moves is one huge page");

ToolpathMove *newBlock()
{
    // Aligned to its own size so one huge page can back the block; memory from aligned_alloc is
    // released with std::free in FreeBlock.
    void *p = std::aligned_alloc(BlockBytes, BlockBytes);
    if (!p)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    // Only a hint, and its result is not checked; ordinary pages work too.
    madvise(p, BlockBytes, MADV_HUGEPAGE);
#endif
    return static_cast<ToolpathMove *>(p);
}
} // namespace

void Toolpath::FreeBlock::operator()(ToolpathMove *block) const
{
    std::free(block);
}

void Toolpath::store(const NcVec &p, float *into)
{
    for (int i = 0; i < 3; ++i)
        into[i] = std::isnan(p[i]) ? NAN : float(p[i] - m_origin[i]);
}

NcVec Toolpath::absolute(const float *p) const
{
    NcVec v;
    for (int i = 0; i < 3; ++i)
        v[i] = std::isnan(p[i]) ? NcVec::unknown() : m_origin[i] + double(p[i]);
    return v;
}

void Toolpath::move(const NcMove &m)
{
    if (!m_haveOrigin) {
        // The origin: the first coordinates known on each axis, or 0.
        const NcVec &p = m.from.known() ? m.from : m.to;
        for (int i = 0; i < 3; ++i)
            m_origin[i] = std::isnan(p[i]) ? 0 : p[i];
        m_haveOrigin = true;
        // Kept because stored moves hold only their end; from(0) returns it.
        m_start = m.from;
    }
    // m_size >> BlockBits is the block of the next slot; when it equals the number of blocks, the
    // last block is full.
    if ((m_size >> BlockBits) >= qsizetype(m_blocks.size()))
        m_blocks.emplace_back(newBlock());
    ToolpathMove &t = m_blocks[size_t(m_size >> BlockBits)][size_t(m_size & BlockMask)];
    store(m.to, t.to);
    if (m.kind == NcMoveKind::Arc)
        store(m.center, t.center);
    else
        t.center[0] = t.center[1] = t.center[2] = 0;
    // Negative lines are stored as 0.
    t.line = std::uint32_t(std::max(0, m.line));
    t.kind = std::uint8_t(m.kind);
    t.flags = std::uint8_t((m.skippable ? ToolpathMove::Skippable : 0) |
                           (m.clockwise ? ToolpathMove::Clockwise : 0) |
                           (int(m.plane) << ToolpathMove::PlaneShift));
    // Tool numbers are clamped to 16 bits; e.g. 70000 is stored as 65535.
    t.tool = std::uint16_t(std::clamp(m.tool, 0, 0xffff));
    ++m_size;
    // Any index built earlier is stale; the next line lookup rebuilds it.
    m_byLine.clear();
}

void Toolpath::toolChange(int, int tool)
{
    // Tools are kept in order of first use, each only once.
    if (!m_tools.contains(tool))
        m_tools.append(tool);
}

void Toolpath::machineHome(int)
{
    m_home = true;
}

void Toolpath::diagnostic(int line, const QString &reason)
{
    m_diagnostics.append({line, reason});
}

NcVec Toolpath::from(qsizetype i) const
{
    // Move i starts where move i − 1 ended; move 0 starts at the start kept from the first move.
    return i == 0 ? m_start : to(i - 1);
}

NcMove Toolpath::moveAt(qsizetype i) const
{
    const ToolpathMove &t = at(i);
    NcMove m;
    m.kind = t.moveKind();
    m.line = int(t.line);
    m.skippable = t.skippable();
    m.from = from(i);
    m.to = to(i);
    if (m.kind == NcMoveKind::Arc)
        m.center = center(i);
    m.plane = t.plane();
    m.clockwise = t.clockwise();
    m.tool = t.tool;
    // Feed and per-revolution are not stored, so the rebuilt move keeps the defaults (feed 0).
    return m;
}

void Toolpath::buildLineIndex() const
{
    // An empty index is built again; with no moves there is nothing to build, so every call
    // returns at once.
    if (!m_byLine.empty() || m_size == 0)
        return;
    m_byLine.reserve(size_t(m_size));
    for (qsizetype i = 0; i < m_size; ++i)
        m_byLine.emplace_back(at(i).line, std::uint32_t(i));
    // Sorted by line, then by move, so one line's moves sit together in program order.
    std::sort(m_byLine.begin(), m_byLine.end());
}

qsizetype Toolpath::firstMoveOfLine(int line) const
{
    buildLineIndex();
    const auto it =
        std::lower_bound(m_byLine.begin(), m_byLine.end(), std::make_pair(std::uint32_t(line), 0u));
    return it != m_byLine.end() && it->first == std::uint32_t(line) ? qsizetype(it->second) : -1;
}

QList<qsizetype> Toolpath::movesOfLine(int line) const
{
    buildLineIndex();
    QList<qsizetype> out;
    for (auto it = std::lower_bound(m_byLine.begin(), m_byLine.end(),
                                    std::make_pair(std::uint32_t(line), 0u));
         it != m_byLine.end() && it->first == std::uint32_t(line); ++it)
        out.append(qsizetype(it->second));
    return out;
}

qsizetype Toolpath::lastMoveUpToLine(int line) const
{
    if (line < 0)
        return -1;
    buildLineIndex();
    // Pairs sort by line, then by move: the one before the first pair past
    // `line` is that line's last move.
    const auto it = std::upper_bound(
        m_byLine.begin(), m_byLine.end(),
        std::make_pair(std::uint32_t(line), std::numeric_limits<std::uint32_t>::max()));
    return it == m_byLine.begin() ? -1 : qsizetype(std::prev(it)->second);
}

qint64 Toolpath::bytes() const
{
    // Counted in whole blocks: even a single move takes 2 MB.
    return qint64(m_blocks.size()) * qint64(BlockBytes);
}
