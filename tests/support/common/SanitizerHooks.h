// The sanitizer runtime's allocator interface, for tests that watch or hold
// allocations. MORDAX_SANITIZER_HOOKS is 1 in a build under AddressSanitizer
// or ThreadSanitizer (GCC names them by macro, Clang by feature test); the
// tests that need the hooks skip elsewhere.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MORDAX_SANITIZER_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MORDAX_SANITIZER_HOOKS 1
#endif
#endif

#if MORDAX_SANITIZER_HOOKS
// GCC ships the runtime, not its header.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void *, std::size_t),
                                              void (*freeHook)(const volatile void *));
int __sanitizer_get_ownership(const volatile void *p);
std::size_t __sanitizer_get_allocated_size(const volatile void *p);
}
#endif
