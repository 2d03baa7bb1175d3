// SPDX-License-Identifier: MIT
// The count of lines that begin with "Message-ID:", found by a marker scan of
// each system read rather than line by line; a large regular file in the
// page cache is split across threads, and a compressed file or an archive is
// counted as the exports it holds.
#include "quorvale/message_count.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive_input.h"
#include "marked_line_counter.h"
#include "member_tally.h"
#include "message_id_values.h"
#include "reader_state.h"
#include "split_count.h"
#include "zip_members_count.h"

namespace quorvale {

namespace {

// Reads the source's first bytes, from its start, until they tell whether it
// is compressed or an archive: as many as PackingHeadNeeded asks for, fewer
// when a magic number has already said so, when the data ends or a read
// fails (its code left), or when a 26 ends the data (HeadReadsPastEndMark
// says when the head goes on past one, so that the answer is the same
// however the reads cut the bytes). The bytes read stay unconsumed: in the
// reader's buffer when one read held them, else all of them in `head`, the
// buffer then used up.
bool ReadsAsPacked(LineReader::State& state, std::string& head) {
  if (state.reads == 0 && !state.Fill()) return false;
  std::string_view seen(state.Rest(), state.RestSize());
  for (;;) {
    const std::size_t endMark = seen.find(kEndMark);
    if (endMark != std::string_view::npos && !HeadReadsPastEndMark(seen)) {
      return IsPacked(seen.substr(0, endMark + 1));
    }
    if (seen.size() >= PackingHeadNeeded(seen)) break;
    // A short read, from a pipe say: the next ones join it.
    head.append(state.Rest(), state.RestSize());
    const bool more = state.Fill();
    if (more) head.append(state.Rest(), state.RestSize());
    state.pos = state.size;
    seen = head;
    if (!more) break;
  }
  return IsPacked(seen);
}

// Whether `head`, the first bytes of a stream of `size` bytes, begins a zip,
// by as many bytes as ArchiveInput would look at.
bool IsZipHead(std::string_view head, std::uint64_t size) {
  const bool enough = head.size() >= PackingHeadNeeded(head) || head.size() == size;
  return enough && PackingOf(head) == Packing::kZip;
}

// Counts each member of the compressed file or archive that the reader's
// source holds as an export of its own, its first line at its first byte and
// its 26 ending only its own data; returns the sum. `pending` holds the
// source's bytes read already (all of them, from its start), which the
// decoder takes first. A regular file can move, so that a zip is read by its
// central directory: a move drops what is left of `pending` and reads the
// file again from the offset asked. With several threads, such a zip has its
// members counted side by side (CountZipMembers), to the same result.
std::int32_t CountPacked(LineReader::State& state, std::string_view pending, CountNotes& notes) {
  FileSource& source = *state.source;
  const ProgressHook& onProgress = state.options.onProgress;
  const auto givePending = [&](char* into, std::size_t size) {
    const std::size_t given = std::min(size, pending.size());
    std::memcpy(into, pending.data(), given);
    pending.remove_prefix(given);
    return FileSource::ReadResult{given, {}};
  };
  // Read calls the hook before each system read.
  const ArchiveInput::Pull pull = [&](char* into, std::size_t wanted) {
    return pending.empty() ? source.Read(into, wanted) : givePending(into, wanted);
  };
  const DecoderLimits limits{state.options.memoryLimit, state.options.threads == 0
                                                            ? DefaultThreadCount()
                                                            : state.options.threads};
  std::optional<ArchiveInput> archive;
  // Standard input may stand anywhere in its file: the archive starts there.
  const std::uint64_t start = source.Position() - pending.size();
  const std::optional<std::uint64_t> size = source.SizeNow();
  if (source.IsRegularFile() && size && *size >= start) {
    if (state.options.threads > 1 && IsZipHead(pending, *size - start)) {
      // Each thread reads its members in order, and the system reads ahead
      // of each the further.
      source.AdviseSequential();
      const std::int32_t count =
          CountZipMembers(source, start, *size - start, state.options, notes);
      source.MoveTo(*size);
      state.pos = state.size = 0;
      state.atEndOfData = true;
      return count;
    }
    source.AdviseSequential();
    archive.emplace(pull,
                    ArchiveInput::Seeking{*size - start,
                                          [&](std::uint64_t offset) {
                                            pending = {};
                                            source.MoveTo(start + offset);
                                          }},
                    limits);
  } else {
    archive.emplace(pull, limits);
  }
  archive->CallBeforeEachBlock(onProgress);
  const CountRules rules = state.options.rules;
  // Its member lines are kept apart until the whole source has been read: a
  // damage met later leaves no member's count.
  MemberTally tally(state.options, &notes.ids);
  while (archive->NextMember()) {
    tally.Count(
        archive->MemberScanWidth(), [&] { return archive->Read(); },
        [&] { return archive->MemberPath(); });
    RaiseIfPastLargestCount(tally.marked.Of(rules));
  }
  state.pos = state.size = 0;
  state.atEndOfData = true;
  notes.counts = tally.marked;
  if (state.options.countEachMember && archive->MetArchive()) {
    notes.members = std::move(tally.members);
  }
  return static_cast<std::int32_t>(tally.marked.Of(rules));
}

}  // namespace

std::int32_t CountMessageIds(LineReader& reader) {
  CountNotes notes;
  return CountMessageIds(reader, notes);
}

std::int32_t CountMessageIds(LineReader& reader, CountNotes& notes) {
  LineReader::State& state = *reader.state_;
  // Nothing an earlier count left stays: no members, no values.
  notes = CountNotes{};
  if (!state.source) {
    LeaveIoCode(kNotOpenForInput);
    CheckIo();
  }
  notes.rules = state.options.rules;
  MarkedLineCounter counter(state.options.rules);
  std::optional<MessageIdValues> values;
  if (state.options.collectMessageIds) {
    counter.SetSink(&values.emplace(state.options.rules, notes.ids));
  }
  // Counts the bytes of the last system read past the read position; true
  // when a 26 among them ended the data.
  const auto takeRest = [&state, &counter] {
    const std::size_t rest = state.RestSize();
    const std::size_t endMark = counter.Take({state.Rest(), rest});
    state.pos = state.size;
    if (endMark < rest) state.atEndOfData = true;
    return state.atEndOfData;
  };
  // A source still at its first byte may be compressed or an archive.
  if (state.AtSourceStart()) {
    std::string head;
    const bool packed = ReadsAsPacked(state, head);
    CheckIo();
    if (packed) {
      return CountPacked(
          state,
          head.empty() ? std::string_view(state.Rest(), state.RestSize()) : std::string_view(head),
          notes);
    }
    if (!head.empty() && counter.Take(head) < head.size()) state.atEndOfData = true;
  }
  // What is left of the last system read comes first: the head just read,
  // or after lines read whole the rest of their read (the line operations'
  // tests count so, the count being their reference).
  if (state.RestSize() != 0) takeRest();
  if (state.atEndOfData) {
    if (values) values->EndOfData();
    notes.counts = counter.Counts();
    return static_cast<std::int32_t>(counter.Marked());
  }

  FileSource& source = *state.source;
  const std::optional<std::uint64_t> size = source.SizeNow();
  const SplitPlan plan =
      size ? PlanSplit(source, source.Position(), *size, state.options) : SplitPlan{};
  if (plan.rangeSize != 0) {
    if (plan.fromDisk) source.AdviseSequential();
    if (values) {
      // A field open where the split begins is read on here: each range
      // collects the fields whose markers begin in it. A failed read there
      // is one a pass in order meets first.
      const ReadOn readOn = ReadOnUntilFieldsEnd(source, source.Position(), state.buffer.get(),
                                                 state.options.systemReadSize, *values);
      LeaveIoCode(readOn.failure.code, readOn.failure.error);
      CheckIo();
    }
    SplitCount split = CountSplit(source, counter, source.Position(), *size, state.buffer.get(),
                                  state.options, plan.rangeSize);
    source.MoveTo(split.readTo);
    state.atEndOfData = true;
    LeaveIoCode(split.failure.code, split.failure.error);
    CheckIo();
    notes.counts = split.marked;
    notes.ids.Merge(std::move(split.ids));
    return static_cast<std::int32_t>(split.marked.Of(counter.Rules()));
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
  if (values) values->EndOfData();
  notes.counts = counter.Counts();
  return static_cast<std::int32_t>(counter.Marked());
}

}  // namespace quorvale
