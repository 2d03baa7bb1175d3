// SPDX-License-Identifier: MIT
// The count of a file through the library, plain or with its distinct
// Message-ID values collected, for bench/run-unique-bench to time: prints
// the count, and with --unique the distinct posts after it.
#include <cstdio>
#include <cstring>
#include <exception>

#include "quorvale/distinct_ids.h"
#include "quorvale/io_check.h"
#include "quorvale/line_reader.h"
#include "quorvale/message_count.h"

int main(int argc, char** argv) {
  const bool unique = argc == 3 && std::strcmp(argv[1], "--unique") == 0;
  if (argc != 2 && !unique) {
    std::fprintf(stderr, "usage: quorvale_unique_bench [--unique] FILE\n");
    return 2;
  }
  try {
    quorvale::ReaderOptions options;
    options.collectMessageIds = unique;
    quorvale::LineReader reader(options);
    reader.Open(argv[argc - 1]);
    quorvale::CheckIo();
    quorvale::CountNotes notes;
    const std::int32_t count = quorvale::CountMessageIds(reader, notes);
    reader.Close();
    quorvale::CheckIo();
    if (unique) {
      std::printf("%d %llu\n", count, static_cast<unsigned long long>(notes.ids.Count()));
    } else {
      std::printf("%d\n", count);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quorvale_unique_bench: %s\n", error.what());
    return 2;
  }
  return 0;
}
