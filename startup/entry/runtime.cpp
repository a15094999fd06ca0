// The C++ run-time pieces the stub provides itself, to stay small and to route every allocation through the
// core library's out-of-memory handler.
#include <cstdlib>
#include <new>

#include "core/fatal.h"

// operator new never throws here: a failed allocation goes to the out-of-memory handler (with the real
// requested size), which either frees memory and retries or ends the process. This also keeps the
// exception-allocation machinery, and the threading library behind it, out of the program.
void* operator new(std::size_t size) { return CheckedAlloc(size); }
void* operator new[](std::size_t size) { return CheckedAlloc(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return TryAlloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return TryAlloc(size); }
void operator delete(void* block) noexcept { FreeBlock(block); }
void operator delete[](void* block) noexcept { FreeBlock(block); }
void operator delete(void* block, std::size_t) noexcept { FreeBlock(block); }
void operator delete[](void* block, std::size_t) noexcept { FreeBlock(block); }

// The default terminate handler prints the demangled type of the active exception; the stub throws none,
// and the demangler would be the largest piece of the program.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
