// Preloaded (LD_PRELOAD) into a program that a test runs: malloc refuses every request of
// exactly REFUSE_MALLOC_SIZE bytes, as when memory runs short for one buffer.
#include <cstddef>
#include <cstdlib>

extern "C" void *__libc_malloc(std::size_t size);

extern "C" void *malloc(std::size_t size)
{
    static const char *setting = std::getenv("REFUSE_MALLOC_SIZE");
    static const std::size_t refused = setting ? std::strtoul(setting, nullptr, 10) : 0;
    return size != 0 && size == refused ? nullptr : __libc_malloc(size);
}
