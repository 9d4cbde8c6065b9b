/* The document's arena: loaded entries, names and comment lines, released all at once.
 *
 * Blocks start small, so that a file of a few hundred lines costs a few KiB more than its text,
 * and grow with the document up to 64 KiB, so that a large one needs few blocks and wastes at
 * most the rest of one. A request larger than a quarter block gets a block of its own. */
#include <stdlib.h>

#include "ini/internal.h"

struct ZiBlock {
  ZiBlock* next;
  size_t size; /* keeps the data that follows 8-byte aligned on 32-bit targets too */
};

enum { kMinBlock = 4096 - 32, kMaxBlock = 65536 - 32 };

void* ziArenaAllocSlow(ZiArena* arena, size_t size) {
  size_t blockSize = arena->total / 4;
  if (blockSize < kMinBlock)
    blockSize = kMinBlock;
  if (blockSize > kMaxBlock)
    blockSize = kMaxBlock;
  const int own = size > blockSize / 4;
  if (own)
    blockSize = size;
  if (blockSize > SIZE_MAX - sizeof(ZiBlock))
    return NULL;
  ZiBlock* block = malloc(sizeof(ZiBlock) + blockSize);
  if (!block)
    return NULL;
  block->size = blockSize;
  arena->total += blockSize;
  char* data = (char*)(block + 1);
  if (own && arena->blocks) {
    /* Behind the current block, which keeps serving the small requests. */
    block->next = arena->blocks->next;
    arena->blocks->next = block;
    return data;
  }
  block->next = arena->blocks;
  arena->blocks = block;
  arena->cursor = data + size;
  arena->room = blockSize - size;
  return data;
}

void ziArenaRelease(ZiArena* arena) {
  ZiBlock* block = arena->blocks;
  while (block) {
    ZiBlock* next = block->next;
    free(block);
    block = next;
  }
  arena->blocks = NULL;
  arena->cursor = NULL;
  arena->room = 0;
  arena->total = 0;
}
