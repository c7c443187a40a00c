// glibc's own malloc family under its internal names. Code that replaces the process's malloc
// (the process allocator through the zones, an allocation counter) reaches glibc's allocator
// through them without calling back into the replacement.
#ifndef STANDIN_MALLOC_LIBC_ENTRY_POINTS_H_
#define STANDIN_MALLOC_LIBC_ENTRY_POINTS_H_

#include <stddef.h>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

#endif  // STANDIN_MALLOC_LIBC_ENTRY_POINTS_H_
