// Large documents live in a few very large blocks (Scintilla's text, style
// and line buffers). Faulting them in 4 KB pages costs more than filling
// them on this system, where transparent huge pages are given only on
// request; ask for them on every large block. Linked into the program
// (not the library), so every allocation of the process goes through it.
#include <cstdint>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace
{

constexpr std::size_t kHuge = std::size_t(2) << 20;

void *allocate(std::size_t size)
{
    void *p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    if (size >= 2 * kHuge) {
        const auto begin = (reinterpret_cast<std::uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
        const auto end = (reinterpret_cast<std::uintptr_t>(p) + size) & ~(kHuge - 1);
        if (end > begin)
            madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
    }
#endif
    return p;
}

} // namespace

void *operator new(std::size_t size)
{
    return allocate(size);
}

void *operator new[](std::size_t size)
{
    return allocate(size);
}

// The nothrow forms too: std::stable_sort's buffer comes from one and goes
// back through the sized delete below, and each pair must meet in the same
// allocator.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

void operator delete(void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}

void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete[](void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}
