// SPDX-License-Identifier: MIT
// Micro-benchmarks of CountMessageIds and of the reader's lines over an export
// held in memory, so that the figures show the counting, not the disk; and of
// the count of a file in the page cache, by system-read size and threads.
#include <bzlib.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "benchmark/benchmark.h"
#include "bzip2_block_decoder.h"
#include "bzip2_magic.h"
#include "export_writer.h"
#include "marker_scan.h"
#include "memory_calls.h"
#include "quorvale/line_reader.h"
#include "quorvale/message_count.h"
#include "quorvale/system_calls.h"
#include "temp_folder.h"

namespace {

using quorvale::test::MemoryCalls;

// Any path opens the export held in memory.
constexpr const char* kMemoryPath = "memory-export";

enum Eol { kCrLf, kCr, kLf };

// The project's synthetic exports (articles with decoys), 32 MiB each.
const std::string& Export(Eol eol) {
  using quorvale::test::LineEnds;
  using quorvale::test::MakeExport;
  constexpr std::uint64_t kSize = 32 << 20;
  static const std::string exports[] = {MakeExport({kSize, LineEnds::CrLf}).bytes,
                                        MakeExport({kSize, LineEnds::Cr}).bytes,
                                        MakeExport({kSize, LineEnds::Lf}).bytes};
  return exports[eol];
}

quorvale::ReaderOptions Options(const benchmark::State& state) {
  quorvale::ReaderOptions options;
  options.systemReadSize = static_cast<std::size_t>(state.range(1));
  return options;
}

// Times `count` over the export that the benchmark's arguments choose: a
// reader opened on it, counted to the end and closed, each iteration.
template <typename Count>
void TimeCount(benchmark::State& state, Count count) {
  const std::string& bytes = Export(static_cast<Eol>(state.range(0)));
  MemoryCalls file(bytes);
  const quorvale::ScopedSystemCalls scoped(file);
  for (auto _ : state) {
    quorvale::LineReader reader(Options(state));
    reader.Open(kMemoryPath);
    quorvale::CheckIo();
    benchmark::DoNotOptimize(count(reader));
    reader.Close();
    quorvale::CheckIo();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

void BM_CountMessageIds(benchmark::State& state) {
  TimeCount(state, [](quorvale::LineReader& reader) { return quorvale::CountMessageIds(reader); });
}

// Whole lines through ReadLine: what a count costs when every line is copied.
void BM_ReadLine(benchmark::State& state) {
  TimeCount(state, [](quorvale::LineReader& reader) {
    std::int64_t count = 0;
    while (!reader.AtEnd()) count += quorvale::StartsWithMarker(reader.ReadLine());
    quorvale::CheckIo();
    return count;
  });
}

// What the marker scan is timed on: the CRLF export, or 4-byte lines
// ("ab\r\n"), where every step holds line ends but no candidate.
enum ScanData { kExportData, kShortLines };

const std::string& ScanBytes(ScanData data) {
  static const std::string shortLines = [] {
    std::string lines;
    while (lines.size() < Export(kCrLf).size()) lines += "ab\r\n";
    return lines;
  }();
  return data == kExportData ? Export(kCrLf) : shortLines;
}

// The marker scan alone, each form, counting by every choice of the rules
// at once or recording the marked lines by the default ones as well, over
// 256 KiB runs as the system reads deliver them: each run copied into one
// buffer before it is scanned, so that it is in the processor's cache as a
// read leaves it, and only the scans timed. The runs are all different, as
// a file's are: the same run over and over would let the processor learn
// its branches, which no count of a file sees.
void BM_MarkerScan(benchmark::State& state) {
  using namespace quorvale::detail;
  std::vector<MarkerScanFunction> forms{ScanForMarkersPlain};
  for (const MarkerScanFunction form : RunnableMarkerScans()) forms.push_back(form);
  if (static_cast<std::size_t>(state.range(0)) >= forms.size()) {
    state.SkipWithError("this processor does not run the form");
    return;
  }
  const MarkerScanFunction scan = forms[state.range(0)];
  const std::string& bytes = ScanBytes(static_cast<ScanData>(state.range(1)));
  const bool records = state.range(2) != 0;
  constexpr std::size_t kRun = 256 << 10;
  std::vector<char> buffer(kRun);
  std::vector<std::size_t> positions(quorvale::RecordingRoom(kRun));
  const quorvale::MarkerRecording recording{{}, positions.data()};
  for (auto _ : state) {
    std::chrono::steady_clock::duration scanning{};
    std::size_t marked = 0;
    for (std::size_t at = 0; at < bytes.size(); at += kRun) {
      const std::size_t size = std::min(kRun, bytes.size() - at);
      std::memcpy(buffer.data(), bytes.data() + at, size);
      const auto start = std::chrono::steady_clock::now();
      marked += scan(buffer.data(), size, records ? &recording : nullptr).marked.defaultRules;
      scanning += std::chrono::steady_clock::now() - start;
    }
    benchmark::DoNotOptimize(marked);
    state.SetIterationTime(std::chrono::duration<double>(scanning).count());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

// The count of a real file in the page cache: a 256 MiB CRLF export written
// one article per write, as an export tool writes it, counted with system
// reads of the given size on the given number of threads.
void BM_CountFile(benchmark::State& state) {
  static const quorvale::test::TempFolder folder("quorvale-bench");
  static const std::string path = [] {
    const std::string file = folder.File("export.txt");
    if (!quorvale::test::WriteExport(file, {256 << 20, quorvale::test::LineEnds::CrLf}))
      std::abort();
    return file;
  }();
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) std::abort();
  quorvale::ReaderOptions options;
  options.systemReadSize = static_cast<std::size_t>(state.range(0));
  options.threads = static_cast<unsigned>(state.range(1));
  for (auto _ : state) {
    quorvale::LineReader reader(options);
    reader.Open(path);
    quorvale::CheckIo();
    benchmark::DoNotOptimize(quorvale::CountMessageIds(reader));
    reader.Close();
    quorvale::CheckIo();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(info.st_size));
}

// The CR LF export as bzip2 -9 makes it (libbz2, the same coder): about
// 7 MiB of coded bytes in 36 blocks.
const std::string& Bzip2Export() {
  static const std::string coded = [] {
    const std::string& text = Export(kCrLf);
    std::string out(text.size() / 2, '\0');
    auto size = static_cast<unsigned>(out.size());
    if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(text.data()),
                                 static_cast<unsigned>(text.size()), 9, 0, 0) != BZ_OK) {
      std::abort();
    }
    out.resize(size);
    return out;
  }();
  return coded;
}

// The search for bzip2's block magic and end mark at every bit, as the
// reading thread cuts a bzip2 file into blocks, over the coded export.
void BM_Bzip2MarkSearch(benchmark::State& state) {
  const std::string& coded = Bzip2Export();
  for (auto _ : state) {
    std::size_t marks = 0;
    for (auto mark = quorvale::FindBzip2Mark(coded, 0); mark.mark != quorvale::Bzip2Mark::kNone;
         mark = quorvale::FindBzip2Mark(coded, mark.bit + 48)) {
      ++marks;
    }
    benchmark::DoNotOptimize(marks);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(coded.size()));
}

// Peers of the search: glibc's memmem for the block magic at byte
// positions only (one shift of the eight), and libbz2 decoding the same
// bytes on one thread.
void BM_Bzip2MagicMemmem(benchmark::State& state) {
  const std::string& coded = Bzip2Export();
  static constexpr char kMagic[] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
  for (auto _ : state) {
    std::size_t found = 0;
    const char* at = coded.data();
    const char* end = coded.data() + coded.size();
    while (const void* hit = memmem(at, static_cast<std::size_t>(end - at), kMagic, 6)) {
      ++found;
      at = static_cast<const char*>(hit) + 6;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(coded.size()));
}

void BM_Bzip2Decode(benchmark::State& state) {
  const std::string& coded = Bzip2Export();
  std::string out(Export(kCrLf).size(), '\0');
  for (auto _ : state) {
    auto size = static_cast<unsigned>(out.size());
    if (BZ2_bzBuffToBuffDecompress(out.data(), &size, const_cast<char*>(coded.data()),
                                   static_cast<unsigned>(coded.size()), 0, 0) != BZ_OK) {
      std::abort();
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(coded.size()));
}

// Our block decoder on the same bytes, block by block, as the count's
// threads decode them; the blocks are cut out before the timing.
void BM_Bzip2BlockDecode(benchmark::State& state) {
  struct Block {
    std::string bytes;
    unsigned firstBit;
    std::uint64_t bitCount;
  };
  const std::string& coded = Bzip2Export();
  std::vector<Block> blocks;
  auto mark = quorvale::FindBzip2Mark(coded, 32);
  while (mark.mark == quorvale::Bzip2Mark::kBlock) {
    const auto next = quorvale::FindBzip2Mark(coded, mark.bit + 48);
    const std::size_t first = static_cast<std::size_t>(mark.bit / 8);
    blocks.push_back({coded.substr(first, static_cast<std::size_t>((next.bit + 7) / 8) - first),
                      static_cast<unsigned>(mark.bit % 8), next.bit - mark.bit});
    mark = next;
  }
  const std::atomic<bool> stop{false};
  std::string out;
  for (auto _ : state) {
    for (const Block& block : blocks) {
      out.clear();
      if (quorvale::DecodeBzip2Block(block.bytes, block.firstBit, block.bitCount, 9, out,
                                     std::size_t{64} << 20,
                                     stop) != quorvale::Bzip2BlockDecoding::kDecoded) {
        std::abort();
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(coded.size()));
}

void EolAndReadSizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"eol", "readSize"});
  for (const std::int64_t readSize : {64 << 10, 128 << 10, 1 << 20}) b->Args({kCrLf, readSize});
  b->Args({kCr, 128 << 10});
  b->Args({kLf, 128 << 10});
}

BENCHMARK(BM_CountMessageIds)->Apply(EolAndReadSizes)->Unit(benchmark::kMillisecond);
// form: plain, portable, then the wider vector forms this processor runs,
// the widest last (on x86-64: 2 AVX2, 3 AVX-512); data:
// export, 4-byte lines; record: 0 counts only, 1 records as well.
BENCHMARK(BM_MarkerScan)
    ->ArgNames({"form", "data", "record"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {kExportData, kShortLines}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountFile)
    ->ArgNames({"readSize", "threads"})
    ->ArgsProduct({{64 << 10, 128 << 10, 256 << 10, 512 << 10, 1 << 20}, {1, 2}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bzip2MarkSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bzip2MagicMemmem)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bzip2Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bzip2BlockDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLine)
    ->ArgNames({"eol", "readSize"})
    ->Args({kCrLf, 128 << 10})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
