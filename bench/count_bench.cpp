// Micro-benchmarks of CountMessageIds and of the reader's lines over an export
// held in memory, so that the figures show the counting, not the disk.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "benchmark/benchmark.h"
#include "memory_calls.h"
#include "quorvale/line_reader.h"
#include "quorvale/message_count.h"
#include "quorvale/system_calls.h"

namespace {

using quorvale::test::MemoryCalls;

// Any path opens the export held in memory.
constexpr const char* kMemoryPath = "memory-export";

enum Eol { kCrLf, kCr, kLf };

// A synthetic export of about `size` bytes: articles of header lines and body
// lines of varying length, each with one Message-ID line and some decoys.
std::string MakeExport(std::size_t size, Eol eol) {
  const std::string_view end = eol == kCrLf ? "\r\n" : eol == kCr ? "\r" : "\n";
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  auto next = [&state](std::uint64_t bound) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state % bound;
  };
  std::string out;
  out.reserve(size + 4096);
  for (std::uint64_t article = 0; out.size() < size; ++article) {
    const std::string headers[] = {
        "Path: news.example.invalid!not-for-mail",
        "From: user" + std::to_string(next(5000)) + "@example.invalid",
        "Newsgroups: comp.os.linux.misc",
        "Subject: Re: kernel driver compile patch",
        "Date: 12 Mar 1998 10:" + std::to_string(10 + next(50)) + ":00 GMT",
        "Message-ID: <" + std::to_string(article) + "@news.example.invalid>",
        "NNTP-Posting-Host: 10.1.2.3",
        "",
    };
    for (const std::string& header : headers) out.append(header).append(end);
    const std::uint64_t bodyLines = 3 + next(37);
    for (std::uint64_t i = 0; i < bodyLines; ++i) {
      if (next(100) == 0) out.append("Message-Id: <decoy@example.invalid>");
      out.append(next(90), 'w');
      out.append(end);
    }
    out.append(end);
  }
  return out;
}

const std::string& Export(Eol eol) {
  constexpr std::size_t kSize = 32 << 20;
  static const std::string exports[] = {MakeExport(kSize, kCrLf), MakeExport(kSize, kCr),
                                        MakeExport(kSize, kLf)};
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

void BM_CountMessageIds(benchmark::State& state) { TimeCount(state, quorvale::CountMessageIds); }

// Whole lines through ReadLine: what a count costs when every line is copied.
void BM_ReadLine(benchmark::State& state) {
  TimeCount(state, [](quorvale::LineReader& reader) {
    std::int64_t count = 0;
    while (!reader.AtEnd()) count += quorvale::StartsWithMarker(reader.ReadLine());
    quorvale::CheckIo();
    return count;
  });
}

void EolAndReadSizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"eol", "readSize"});
  for (const std::int64_t readSize : {64 << 10, 128 << 10, 1 << 20}) b->Args({kCrLf, readSize});
  b->Args({kCr, 128 << 10});
  b->Args({kLf, 128 << 10});
}

BENCHMARK(BM_CountMessageIds)->Apply(EolAndReadSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLine)
    ->ArgNames({"eol", "readSize"})
    ->Args({kCrLf, 128 << 10})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
