// The count of lines that begin with "Message-ID:".
#include "quorvale/message_count.h"

#include <limits>

#include "read_cursor.h"

namespace quorvale {

namespace {

void CountIfMarked(std::string_view head, std::int32_t& count) {
  if (!StartsWithMarker(head)) return;
  if (count == std::numeric_limits<std::int32_t>::max()) throw EIntOverflow();
  ++count;
}

}  // namespace

std::int32_t CountMessageIds(LineReader& reader) {
  // Only the head decides, so the rest of a line is never kept.
  constexpr std::size_t kHead = MessageIdPrefix.size();
  std::int32_t count = 0;
  for (;;) {
    const bool atEnd = reader.AtEnd();
    CheckIo();
    if (atEnd) return count;
    CountIfMarked(reader.ReadLineHead(kHead), count);
    CheckIo();
    // Lines that need no read can leave no code, so no check is due among them.
    reader.Cursor().VisitLineHeads(kHead,
                                   [&](std::string_view head) { CountIfMarked(head, count); });
  }
}

}  // namespace quorvale
