// Linked into every program that links mimalloc (see corvane_program).
// Debian's mimalloc is built as C: its operator new aborts when an
// allocation fails, and it never sees a new-handler the program sets (it
// asks a stand-in of its own). Every reader catches std::bad_alloc and
// gives a miss for the one file, and a run that cannot go on says so; an
// abort ends the process without a word (a worker thread that cannot
// reserve its allocator's region under a low address-space limit, a tag
// declaring a huge size). The program's own operator new comes first, so
// these take mimalloc's memory and fail as the standard ones do. The
// operator deletes and the nothrow forms stay mimalloc's.
#include <mimalloc.h>

#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <new>

namespace {

// mimalloc takes the main thread's first region at the first allocation,
// which the libraries' own constructors make before main: under an
// address-space limit too low for that region (32 MiB), the C++ library
// could not even make an exception and would abort. Run before those
// constructors, this says so and ends the program.
void EnsureTheAllocatorStarts(int, char** Argv, char**) {
  if (void* Memory = mi_malloc(1)) {
    mi_free(Memory);
    return;
  }
  const char* Slash = Argv != nullptr && Argv[0] != nullptr ? std::strrchr(Argv[0], '/') : nullptr;
  const char* Name = Slash != nullptr ? Slash + 1 : Argv != nullptr && Argv[0] != nullptr ? Argv[0] : "corvane";
  const char* const Text = ": not enough memory to start (the address-space limit is too low)\n";
  [[maybe_unused]] const ssize_t A = ::write(STDERR_FILENO, Name, std::strlen(Name));
  [[maybe_unused]] const ssize_t B = ::write(STDERR_FILENO, Text, std::strlen(Text));
  ::_exit(1);
}

[[gnu::section(".preinit_array"), gnu::used]] void (*const StartCheck)(int, char**, char**) = EnsureTheAllocatorStarts;

void* AllocateOrThrow(std::size_t Size) {
  for (;;) {
    if (void* Memory = mi_malloc(Size)) return Memory;
    const std::new_handler Handler = std::get_new_handler();
    if (Handler == nullptr) throw std::bad_alloc();
    Handler();
  }
}

void* AllocateAlignedOrThrow(std::size_t Size, std::align_val_t Alignment) {
  for (;;) {
    if (void* Memory = mi_malloc_aligned(Size, static_cast<std::size_t>(Alignment))) return Memory;
    const std::new_handler Handler = std::get_new_handler();
    if (Handler == nullptr) throw std::bad_alloc();
    Handler();
  }
}

}  // namespace

void* operator new(std::size_t Size) { return AllocateOrThrow(Size); }
void* operator new[](std::size_t Size) { return AllocateOrThrow(Size); }
void* operator new(std::size_t Size, std::align_val_t Alignment) { return AllocateAlignedOrThrow(Size, Alignment); }
void* operator new[](std::size_t Size, std::align_val_t Alignment) {
  return AllocateAlignedOrThrow(Size, Alignment);
}
