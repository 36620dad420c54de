// Differential fuzzer of xelo-hist's reading: the grammar and the parallel
// pipeline. The first three bytes choose the parse options (the decimal
// mark and thousands separator, dates and durations, a third column of
// real weights among them), the chunk size and the workers; the rest is the
// input. The pipeline (mapped, and from a
// reader handing out uneven pieces) with tiny chunks must give exactly what
// one sequential parse of the whole input gives: the same values in order,
// weights, missing and NaN weights, the real-weight parts (the values and
// weights, the NaN and missing ones, and every number with its weight in
// input order), skipped records, or the same error at the same line. Any
// difference, crash, hang or sanitizer report is a finding.
#include "grammar.h"
#include "pipeline.h"
#include "reader.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace xelo::hist;

struct outcome {
  std::vector<double> values;
  std::vector<unsigned int> weights;
  std::uint64_t weight = 0;
  std::uint64_t nan_weight = 0;
  std::uint64_t missing_weight = 0;
  std::size_t skipped = 0;
  std::vector<std::size_t> skipped_lines; // the first max_listed
  std::string error;                      // "" when the input is read
  // The real-weight parts, and every number with its weight in input order.
  std::vector<double> real_x;
  std::vector<double> real_w;
  std::vector<double> real_nan;
  std::vector<double> real_missing;
  std::vector<double> ordered_x;
  std::vector<double> ordered_w;
};

[[noreturn]] void finding(const char* what, const outcome& want,
                          const outcome& got) {
  std::fprintf(stderr,
               "%s differs: values %zu/%zu, weight %llu/%llu, missing "
               "%llu/%llu, skipped %zu/%zu, error '%s' / '%s'\n",
               what, want.values.size(), got.values.size(),
               static_cast<unsigned long long>(want.weight),
               static_cast<unsigned long long>(got.weight),
               static_cast<unsigned long long>(want.missing_weight),
               static_cast<unsigned long long>(got.missing_weight),
               want.skipped, got.skipped, want.error.c_str(),
               got.error.c_str());
  std::abort();
}

bool same_values(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() ||
          std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

void check(const char* what, const outcome& want, const outcome& got) {
  if (!same_values(want.real_x, got.real_x) ||
      !same_values(want.real_w, got.real_w) ||
      !same_values(want.real_nan, got.real_nan) ||
      !same_values(want.real_missing, got.real_missing) ||
      !same_values(want.ordered_x, got.ordered_x) ||
      !same_values(want.ordered_w, got.ordered_w)) {
    std::fprintf(stderr, "the real-weight parts: ");
    finding(what, want, got);
  }
  if (!same_values(want.values, got.values) || want.weights != got.weights ||
      want.weight != got.weight || want.nan_weight != got.nan_weight ||
      want.missing_weight != got.missing_weight ||
      want.skipped != got.skipped || want.skipped_lines != got.skipped_lines ||
      want.error != got.error) {
    finding(what, want, got);
  }
}

void fold(outcome& out, const chunk_result& c, std::size_t line_base) {
  out.values.insert(out.values.end(), c.values.begin(), c.values.end());
  out.weights.insert(out.weights.end(), c.weights.begin(), c.weights.end());
  out.weight += c.weight;
  out.nan_weight += c.nan_weight;
  out.missing_weight += c.missing_weight;
  const auto append = [](std::vector<double>& to,
                         const std::vector<double>& from) {
    to.insert(to.end(), from.begin(), from.end());
  };
  append(out.real_x, c.real.x);
  append(out.real_w, c.real.w);
  append(out.real_nan, c.real.nan);
  append(out.real_missing, c.real.missing);
  // A chunk keeps the order of whole and real weights apart only when it
  // holds both; otherwise its real or its whole part is that order.
  if (!c.real.all_x.empty()) {
    append(out.ordered_x, c.real.all_x);
    append(out.ordered_w, c.real.all_w);
  } else if (!c.real.x.empty()) {
    append(out.ordered_x, c.real.x);
    append(out.ordered_w, c.real.w);
  } else if (!c.weights.empty()) {
    out.ordered_x.insert(out.ordered_x.end(), c.values.begin(), c.values.end());
    for (const unsigned int w : c.weights) {
      out.ordered_w.push_back(static_cast<double>(w));
    }
  }
  out.skipped += c.skipped;
  for (const std::size_t l : c.skipped_lines) {
    if (out.skipped_lines.size() < chunk_result::max_listed) {
      out.skipped_lines.push_back(l + line_base);
    }
  }
}

// The one-chunk sequential parse, with the messages the pipeline words.
outcome sequential(const std::string& text, const parse_options& o) {
  outcome out;
  const char* b = text.data();
  const char* e = b + text.size();
  std::size_t skip = 0;
  if (o.header) {
    header_record h;
    if (!find_header(b, e, o, h)) {
      if (h.open) {
        out.error = "in:" + std::to_string(h.lines + 1) +
                    ": a quoted field of the header has no closing quote";
      }
      return out;
    }
    skip = h.lines;
    b = h.end;
  }
  chunk_result r;
  parse_chunk(b, e, o, r);
  if (r.failed) {
    out.error = "in:" + std::to_string(skip + r.error.line + 1) + ": " +
                worded_error(r.error, o, r.error.data_line == 0);
    return out;
  }
  fold(out, r, skip + 1);
  if (r.open_at != chunk_result::no_open) {
    out = outcome{};
    out.error = "in:" + std::to_string(skip + r.lines + 1) +
                ": a quoted field has no closing quote (its record starts "
                "here and runs to the end of the input)";
  }
  return out;
}

outcome piped(const std::string& text, parse_options o, std::size_t chunk,
              unsigned threads, bool mapped) {
  outcome out;
  const parse_options header_options = o;
  const prefix_fn prefix = [&](const char* b, const char* e, bool,
                               bool) -> prefix_result {
    prefix_result pr;
    if (!header_options.header) {
      return pr;
    }
    header_record h;
    if (!find_header(b, e, header_options, h)) {
      pr.done = false;
      pr.more = h.open;
      pr.skip_lines = h.lines;
      return pr;
    }
    pr.skip_bytes = static_cast<std::size_t>(h.end - b);
    pr.skip_lines = h.lines;
    return pr;
  };
  const consume_fn consume = [&](chunk_result& c) {
    // Skipped lines come absolute from the pipeline.
    fold(out, c, 0);
  };
  pipeline_config cfg;
  cfg.chunk_bytes = chunk;
  cfg.slots_per_worker = 1 + chunk % 3;
  pipeline p(o, "in", threads, cfg);
  try {
    if (mapped) {
      p.run_mapped(text.data(), text.size(), prefix, consume, nullptr, nullptr);
    } else {
      auto at = std::make_shared<std::size_t>(0);
      auto turn = std::make_shared<std::size_t>(chunk);
      const reader_fn read = [&text, at, turn](char* dst, std::size_t n) {
        const std::size_t piece = 1 + (*turn)++ * 7 % 29;
        const std::size_t k = std::min({n, piece, text.size() - *at});
        std::copy(text.data() + *at, text.data() + *at + k, dst);
        *at += k;
        return k;
      };
      // Never ready at once, ready after a wait: every piece goes on as
      // soon as it holds a line end, as from a slow writer.
      p.run_reader(read, prefix, consume, nullptr,
                   [](int wait_ms) { return wait_ms > 0; });
    }
  } catch (const input_error& e) {
    const std::string error = e.what();
    out = outcome{};
    out.error = error;
  }
  return out;
}

bool same_bits(double a, double b) {
  std::uint64_t x = 0;
  std::uint64_t y = 0;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}

// The number reader on every field of text, against std::from_chars: a
// value it takes is the one from_chars reads from the whole field, and the
// field scanner finds each field's end on every path the processor has.
void check_numbers(const std::string& text) {
  const char* const b = text.data();
  const char* const e = b + text.size();
  for (const scan_path path : {scan_path::portable, scan_path::sse2,
                               scan_path::avx2, scan_path::avx512}) {
    if (!scan_path_supported(path)) {
      continue;
    }
    field_scanner fields(path, e, '#');
    for (const char* p = b; p < e;) {
      const char* want = p;
      while (want < e && !(*want == ' ' || (*want >= '\t' && *want <= '\r') ||
                           *want == '#')) {
        ++want;
      }
      if (fields.field_end(p) != want) {
        std::fprintf(stderr, "field_scanner (%s) differs at %td\n",
                     scan_path_name(path), p - b);
        std::abort();
      }
      p = want + 1;
    }
  }
  for (const char* p = b; p < e;) {
    const char* fe = p;
    while (fe < e && !(*fe == ' ' || (*fe >= '\t' && *fe <= '\r'))) {
      ++fe;
    }
    double want = 0;
    const auto r = std::from_chars(p, fe, want);
    const bool whole = fe > p && r.ec == std::errc() && r.ptr == fe;
    double x = 0;
    const bool took = read_whole_number(p, fe, e, x);
    double y = 0;
    const char* short_end = read_short_field(p, e, y);
    if ((took && (!whole || !same_bits(x, want))) ||
        (short_end != nullptr &&
         (short_end != fe || !whole || !same_bits(y, want)))) {
      std::fprintf(stderr, "the number reader differs from from_chars at %td\n",
                   p - b);
      std::abort();
    }
    p = fe + 1;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 3 || size > 1 << 16) {
    return 0;
  }
  const unsigned a = data[0];
  const unsigned b = data[1];
  const unsigned k = data[2];
  parse_options o;
  if ((a & 1U) != 0) {
    o.delimiter = (a & 2U) != 0 ? ';' : ',';
  }
  o.skip_bad = (a & 4U) != 0;
  o.comments = (a & 8U) == 0;
  switch ((a >> 4) & 3U) {
  case 0:
    break; // every field a value
  case 1:
    o.column = 1;
    break;
  case 2:
    o.column = 2;
    break;
  default:
    o.column = 2;
    o.weight_column = 1;
  }
  o.csv_fast_path = (a & 64U) == 0;
  o.header = (a & 128U) != 0;
  if ((b & 128U) != 0) {
    o.missing = {"x", "#", "1.#X"};
  }
  if ((k & 16U) != 0 && o.column != 0) {
    o.weight_column = 3; // real weights from a third column
  }
  // What the values are; the decimal mark and the thousands separator only
  // for plain numbers, as the command line allows.
  switch ((k >> 2) & 3U) {
  case 1:
    o.time = time_kind::instant;
    break;
  case 2:
    o.time = time_kind::duration;
    o.unit_ns = 1e6; // --unit ms
    break;
  case 3:
    o.time = time_kind::duration;
    o.unit_ns = 1e9; // --unit s
    break;
  default:
    switch (k & 3U) {
    case 1:
      o.decimal = ',';
      break;
    case 2:
      o.thousands = ',';
      break;
    case 3:
      o.decimal = ',';
      o.thousands = '.';
      break;
    default:
      break;
    }
  }
  if (o.decimal == ',' && o.delimiter == ',' && o.column == 0) {
    o.decimal = '.'; // refused by the command line: every field would split
    o.thousands = o.thousands == '.' ? '\0' : o.thousands;
  }
  const std::size_t chunk = 1 + (b & 31U);
  const unsigned threads = 1 + ((b >> 5) & 3U);
  const std::string text(reinterpret_cast<const char*>(data) + 3, size - 3);

  check_numbers(text);
  const outcome want = sequential(text, o);
  check("mapped", want, piped(text, o, chunk, threads, true));
  check("reader", want, piped(text, o, chunk, threads, false));
  return 0;
}
