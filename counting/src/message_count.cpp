// The count of lines that begin with "Message-ID:".
#include "quorvale/message_count.h"

#include <limits>

namespace quorvale {

std::int32_t CountMessageIds(LineReader& reader) {
  std::int32_t count = 0;
  for (;;) {
    const bool atEnd = reader.AtEnd();
    CheckIo();
    if (atEnd) return count;
    // Only the head decides, so the rest of a line is never kept.
    const std::string_view head = reader.ReadLineHead(MessageIdPrefix.size());
    CheckIo();
    if (!StartsWithMarker(head)) continue;
    if (count == std::numeric_limits<std::int32_t>::max()) throw EIntOverflow();
    ++count;
  }
}

}  // namespace quorvale
