// SPDX-License-Identifier: MIT
// The marker scan's dispatch: the widest form that this build holds and this
// processor runs, or the 128-bit one where a caller asks for it.
#include "marker_scan.h"

#include <cstdint>
#include <span>
#include <vector>

namespace quorvale {

namespace detail {

#if !defined(QUORVALE_X86_64_SCANS)
// A build without wide forms: the portable one is the widest.
std::span<const WideMarkerScan> WideMarkerScans() noexcept { return {}; }

std::uint32_t ProcessorFeatures() noexcept { return 0; }
#endif

MarkerScanFunction BaselineMarkerScan() noexcept { return ScanForMarkersPortable; }

std::vector<MarkerScanFunction> RunnableMarkerScans(std::uint32_t has) {
  std::vector<MarkerScanFunction> forms{ScanForMarkersPortable};
  for (const WideMarkerScan& form : WideMarkerScans()) {
    if ((form.needs & ~has) == 0) forms.push_back(form.scan);
  }
  return forms;
}

std::vector<MarkerScanFunction> RunnableMarkerScans() {
  return RunnableMarkerScans(ProcessorFeatures());
}

MarkerScanFunction WidestMarkerScan() { return RunnableMarkerScans().back(); }

}  // namespace detail

namespace {

detail::MarkerScanFunction FormOf(ScanWidth width) noexcept {
  static const detail::MarkerScanFunction widest = detail::WidestMarkerScan();
  static const detail::MarkerScanFunction narrow = detail::BaselineMarkerScan();
  return width == ScanWidth::kNarrow ? narrow : widest;
}

}  // namespace

MarkerScan ScanForMarkers(const char* data, std::size_t size, ScanWidth width) noexcept {
  return FormOf(width)(data, size, nullptr);
}

MarkerScan ScanForMarkers(const char* data, std::size_t size, const MarkerRecording& recording,
                          ScanWidth width) noexcept {
  return FormOf(width)(data, size, &recording);
}

}  // namespace quorvale
