// SPDX-License-Identifier: MIT
// The count of lines that begin with "Message-ID:", found by a marker scan of
// each system read rather than line by line; a large regular file in the
// page cache is split across threads.
#include "quorvale/message_count.h"

#include "marked_line_counter.h"
#include "reader_state.h"
#include "split_count.h"

namespace quorvale {

std::int32_t CountMessageIds(LineReader& reader) {
  CountNotes notes;
  return CountMessageIds(reader, notes);
}

std::int32_t CountMessageIds(LineReader& reader, CountNotes& notes) {
  LineReader::State& state = *reader.state_;
  if (!state.source) {
    LeaveIoCode(kNotOpenForInput);
    CheckIo();
  }
  MarkedLineCounter counter(state.options.rules);
  // Counts the bytes of the last system read past the read position; true
  // when a 26 among them ended the data.
  const auto takeRest = [&state, &counter] {
    const std::size_t rest = state.RestSize();
    const std::size_t endMark = counter.Take({state.Rest(), rest});
    state.pos = state.size;
    if (endMark < rest) state.atEndOfData = true;
    return state.atEndOfData;
  };
  // What the line operations left of the last system read comes first.
  if (state.RestSize() != 0) takeRest();
  if (state.atEndOfData) {
    notes.markerAfterLoneLf = counter.MarkerAfterLoneLf();
    return static_cast<std::int32_t>(counter.Marked());
  }

  FileSource& source = *state.source;
  const std::optional<std::uint64_t> size = source.SizeNow();
  if (size && WorthSplitting(source, source.Position(), *size, state.options)) {
    const SplitCount split =
        CountSplit(source, counter, source.Position(), *size, state.buffer.get(), state.options);
    source.MoveTo(split.readTo);
    state.atEndOfData = true;
    LeaveIoCode(split.failure.code, split.failure.error);
    CheckIo();
    notes.markerAfterLoneLf = counter.MarkerAfterLoneLf() || split.markerAfterLoneLf;
    return static_cast<std::int32_t>(split.marked);
  }
  // One stream, read ahead by the system as far as it will.
  if (source.IsRegularFile()) source.AdviseSequential();
  while (state.Fill()) {
    const bool ended = takeRest();
    RaiseIfPastLargestCount(counter.Marked());
    if (ended) break;
  }
  // A failed read stops the pass before any of it is counted.
  CheckIo();
  notes.markerAfterLoneLf = counter.MarkerAfterLoneLf();
  return static_cast<std::int32_t>(counter.Marked());
}

}  // namespace quorvale
