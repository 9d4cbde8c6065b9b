/* Open-addressing name tables with linear probing. Every item of an array has a slot; items are
 * only ever added at the end of their array, so items of equal hash stand along a probe sequence
 * in array order and a lookup's first match is the array's first match. Growing and removing
 * keep that order; anything that reorders an array rebuilds its table. */
#include <stdlib.h>

#include "ini/internal.h"

enum { kFirstSize = 16 };
static const uint32_t kLargestSize = (uint32_t)1 << 28;

static void place(ZiSlot* slots, uint32_t mask, uint32_t hash, uint32_t item) {
  uint32_t i = hash & mask;
  while (slots[i].item)
    i = (i + 1) & mask;
  slots[i].hash = hash;
  slots[i].item = item;
}

int ziTableReserve(ZiTable* table, uint32_t count) {
  /* At most three quarters full, so that misses end quickly. */
  uint32_t size = table->slots ? table->mask + 1 : 0;
  if ((uint64_t)count * 4 <= (uint64_t)size * 3)
    return 0;
  uint32_t grown = size ? size : kFirstSize;
  while ((uint64_t)count * 4 > (uint64_t)grown * 3) {
    if (grown >= kLargestSize) /* its bytes still fit in a 32-bit size */
      return -12;
    grown *= 2;
  }
  ZiSlot* slots = calloc(grown, sizeof(ZiSlot));
  if (!slots)
    return -12;
  if (table->slots) {
    /* Walk each cluster from its start, in probe order, so that equal hashes keep their order:
     * start just after an empty slot (one always exists). */
    uint32_t start = 0;
    while (table->slots[start].item)
      ++start;
    for (uint32_t k = 1; k <= size; ++k) {
      const ZiSlot s = table->slots[(start + k) & table->mask];
      if (s.item)
        place(slots, grown - 1, s.hash, s.item);
    }
    free(table->slots);
  }
  table->slots = slots;
  table->mask = grown - 1;
  return 0;
}

void ziTableInsert(ZiTable* table, uint32_t hash, uint32_t item) {
  place(table->slots, table->mask, hash, item);
}

void ziTableRemove(ZiTable* table, uint32_t hash, uint32_t item) {
  ZiSlot* slots = table->slots;
  const uint32_t mask = table->mask;
  uint32_t hole = hash & mask;
  while (slots[hole].item != item) {
    if (!slots[hole].item)
      return; /* not there: nothing to do */
    hole = (hole + 1) & mask;
  }
  /* Backward-shift deletion: no tombstones, and the order along each probe sequence stays. */
  slots[hole].item = 0;
  for (uint32_t j = (hole + 1) & mask; slots[j].item; j = (j + 1) & mask) {
    const uint32_t home = slots[j].hash & mask;
    const int staysPut = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
    if (staysPut)
      continue;
    slots[hole] = slots[j];
    slots[j].item = 0;
    hole = j;
  }
  for (uint32_t i = 0; i <= mask; ++i) {
    if (slots[i].item > item)
      --slots[i].item;
  }
}

void ziTableClear(ZiTable* table) {
  if (table->slots)
    memset(table->slots, 0, ((size_t)table->mask + 1) * sizeof(ZiSlot));
}

void ziTableFree(ZiTable* table) {
  free(table->slots);
  table->slots = NULL;
  table->mask = 0;
}
