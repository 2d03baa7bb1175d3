// SPDX-License-Identifier: MIT
// The members of a packed source counted one after another: each from a line
// start with its 26 ending only its own data, its values, and its line for
// --members.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "marked_line_counter.h"
#include "message_id_values.h"
#include "quorvale/message_count.h"
#include "quorvale/reader_options.h"

namespace quorvale {

/// The members counted so far: their marked lines by each choice of the
/// rules, and with ReaderOptions::countEachMember each member's line.
class MemberTally {
 public:
  /// With options.collectMessageIds, the members' values go into `*ids`
  /// (unused, and may be null, without it).
  MemberTally(const ReaderOptions& options, DistinctIds* ids) noexcept
      : rules_(options.rules),
        collect_(options.collectMessageIds),
        eachMember_(options.countEachMember),
        ids_(ids) {}

  /// Counts one member, whose blocks `next()` gives until an empty one, up
  /// to its first 26: the blocks after it are the caller's to read to the
  /// end, for the checks of the layers under them. `path()` gives the
  /// member's name path; it is asked only with countEachMember. A member's
  /// line holds its count as a 32-bit number: the caller checks the sum
  /// (RaiseIfPastLargestCount) before it trusts one. What `next` raises goes
  /// on, the member left out.
  template <typename Next, typename Path>
  void Count(ScanWidth width, Next&& next, Path&& path) {
    MarkedLineCounter member(rules_, width);
    // Each member is a stream of its own, whose 26 or end ends its fields;
    // its own values are kept apart when its count has a line of its own.
    std::optional<DistinctIds> memberIds;
    std::optional<MessageIdValues> values;
    if (collect_) {
      member.SetSink(&values.emplace(rules_, eachMember_ ? memberIds.emplace() : *ids_));
    }
    for (std::string_view bytes = next(); !bytes.empty(); bytes = next()) {
      if (member.Take(bytes) < bytes.size()) break;
    }
    if (values) values->EndOfData();
    marked += member.Counts();
    if (!eachMember_) return;
    members.push_back(
        {path(), static_cast<std::int32_t>(member.Marked()), memberIds ? memberIds->Count(1) : 0});
    if (memberIds) ids_->Merge(std::move(*memberIds));
  }

  /// The members' marked lines, by each choice of the rules.
  RuleCounts marked;
  /// With countEachMember, each member's path and count, in reading order.
  std::vector<MemberCount> members;

 private:
  CountRules rules_;
  bool collect_;
  bool eachMember_;
  DistinctIds* ids_;
};

}  // namespace quorvale
