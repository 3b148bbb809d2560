// Room in a container ahead of a step that must not allocate: for code that prepares
// everything that can fail before it changes anything.
#ifndef ROWVANE_TARGET_ROOM_H_
#define ROWVANE_TARGET_ROOM_H_

#include <algorithm>
#include <cstddef>

namespace rowvane::target {

// Makes room for `extra` more elements (or characters) in `c`, growing by half at least, so
// that making room for one at a time stays amortized. May throw std::bad_alloc, leaving `c`
// as it was.
template <typename Container>
void EnsureRoom(Container& c, size_t extra) {
  if (c.capacity() - c.size() >= extra) return;
  c.reserve(std::max(c.size() + extra, c.capacity() + c.capacity() / 2));
}

}  // namespace rowvane::target

#endif  // ROWVANE_TARGET_ROOM_H_
