// Counting on several threads (tally.h) against one library histogram fed
// the same values in order: counts, out-of-range counts and the mean's bits,
// both for a kept sample and for chunks counted on the pipeline's workers.
#include "grammar.h"
#include "pipeline.h"
#include "tally.h"

#include <xelo/misc/histogram.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace xelo::hist;
using xelo::dense1D;
using xelo::misc::histogram;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Copies a plain vector into the library's array type. The resize must come first, since std::copy
// writes through d.begin() and cannot make the array grow.
dense1D<double, 8> dense(const std::vector<double>& v) {
  dense1D<double, 8> d;
  d.resize(v.size());
  std::copy(v.begin(), v.end(), d.begin());
  return d;
}

// Returns the double's bit pattern, so that comparisons are stricter than ==: 0.0 and -0.0 differ,
// and a NaN equals a NaN of the same pattern, which == would refuse.
std::uint64_t bits(double x) {
  std::uint64_t b = 0;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// One histogram on `edges` fed every value in order (weighted when weights
// is not empty), in the form the tool shows.
bin_counts reference(const std::vector<double>& edges,
                     const std::vector<double>& values,
                     const std::vector<unsigned int>& weights) {
  histogram h(dense(edges));
  if (weights.empty()) {
    h.process(dense(values));
  } else {
    // Weighted values go in one at a time and in order, because the mean's last bits depend on the
    // order of the additions.
    for (std::size_t i = 0; i < values.size(); ++i) {
      h.process(values[i], weights[i]);
    }
  }
  bin_counts r;
  r.edges.assign(h.bin_boundaries().begin(), h.bin_boundaries().end());
  r.counts.assign(h.all_hits().begin(), h.all_hits().end());
  r.below = h.smaller();
  r.above = h.larger();
  r.mean = h.mean_value();
  return r;
}

// Compares two results field by field, with the mean and the edges by bit pattern. The layout with
// a NaN edge could not pass a comparison by ==.
void expect_same(const bin_counts& got, const bin_counts& want,
                 const std::string& where) {
  EXPECT_EQ(got.counts, want.counts) << where;
  EXPECT_EQ(got.below, want.below) << where;
  EXPECT_EQ(got.above, want.above) << where;
  EXPECT_EQ(bits(got.mean), bits(want.mean))
      << where << ": " << got.mean << " vs " << want.mean;
  // An ASSERT rather than an EXPECT: with fewer edges in want, the loop below would read past its
  // end.
  ASSERT_EQ(got.edges.size(), want.edges.size()) << where;
  for (std::size_t i = 0; i < got.edges.size(); ++i) {
    EXPECT_EQ(bits(got.edges[i]), bits(want.edges[i])) << where;
  }
}

// Values that land on edges, between them, out of range, and now and then
// NaN or an infinity (when `odd`); magnitudes that make the sum's rounding
// depend on its order.
std::vector<double> random_values(std::size_t n, bool odd, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> normal(1.0, 3.0);
  std::vector<double> v(n);
  for (double& x : v) {
    // Kinds 0 to 49 are equally likely. When odd is false, kinds 0 to 2 fall through to the edge
    // branch, so 8 in 50 values lie on an edge instead of 5 in 50.
    const auto kind = rng() % 50;
    if (odd && kind == 0) {
      x = nan;
    } else if (odd && kind == 1) {
      x = inf;
    } else if (odd && kind == 2) {
      x = -inf;
    } else if (kind < 8) {
      // Gives the whole numbers -6 to 8, which are exactly the edges of the "equal width" layout.
      // The cast to int comes before the subtraction because the generator's unsigned result would
      // wrap below zero.
      x = static_cast<double>(static_cast<int>(rng() % 15) - 6); // an edge
    } else if (kind == 8) {
      // Neighbouring doubles near 1e12 are about 0.00012 apart, so adding such a value to a sum
      // rounds away the low digits of the small ones. Adding in another order then shows in the
      // mean's bits.
      x = normal(rng) * 1e12;
    } else {
      x = normal(rng);
    }
  }
  return v;
}

std::vector<unsigned int> random_weights(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<unsigned int> w(n);
  for (unsigned int& x : w) {
    // About a quarter of the weights lie between 0 and 99999, zero included, and the rest between
    // 1 and 3. Even 20000 weights of 99999 make 1999980000, below 2^32, so the reference
    // histogram's 32-bit counters cannot wrap in the test of kept chunks.
    x = rng() % 4 == 0 ? static_cast<unsigned int>(rng() % 100000)
                       : 1U + static_cast<unsigned int>(rng() % 3);
  }
  return w;
}

struct layout_case {
  const char* name;
  std::vector<double> edges;
};

// The layouts both thread tests run through: beside the ordinary ones, a repeated edge (3, 3), a
// NaN edge and no edges at all. What to expect for them comes from reference(), so an entry can be
// added without working out its counts by hand.
const layout_case layouts[] = {
    {"equal width", {-6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
    {"uneven", {-1e13, -2, -0.5, 0, 0.25, 3, 3, 9}},
    {"many bins",
     [] {
       std::vector<double> e;
       // These edges do not rise steadily: i = 6 gives -7 + 0.042 = -6.958, but i = 7 gives -7 +
       // 0.007 = -6.993. The expected edges are therefore read back from the reference histogram
       // and not taken from this list.
       for (int i = 0; i <= 3000; ++i) {
         e.push_back(-7.0 + i * (i % 7 + 1) * 1e-3);
       }
       return e;
     }()},
    {"NaN edge", {0, nan, 1}},
    {"no layout", {}},
};

TEST(Tally, KeptChunksCountedOnThreadsEqualOneHistogram) {
  const std::size_t n = 20000;
  for (const bool odd : {false, true}) {
    const std::vector<double> values = random_values(n, odd, 7U);
    const std::vector<unsigned int> all_weights = random_weights(n, 9U);
    for (const bool weighted : {false, true}) {
      const std::vector<unsigned int> none;
      const std::vector<unsigned int>& w = weighted ? all_weights : none;
      for (const layout_case& l : layouts) {
        const bin_counts want = reference(l.edges, values, w);
        // The sizes run from one value a chunk to a single chunk with everything, where several
        // threads have just one chunk to share. Size 7 leaves a short last chunk: 2857 * 7 is
        // 19999, so one value remains.
        for (const std::size_t chunk :
             {std::size_t{1}, std::size_t{7}, std::size_t{1000}, n}) {
          std::vector<dense1D<double, 8>> chunks;
          std::vector<std::vector<unsigned int>> chunk_weights;
          for (std::size_t at = 0; at < n; at += chunk) {
            const std::size_t end = std::min(n, at + chunk);
            chunks.push_back(dense(std::vector<double>(
                values.begin() + static_cast<std::ptrdiff_t>(at),
                values.begin() + static_cast<std::ptrdiff_t>(end))));
            // Without weights chunk_weights stays an empty list; it does not get one empty entry
            // for each chunk.
            if (weighted) {
              chunk_weights.emplace_back(
                  w.begin() + static_cast<std::ptrdiff_t>(at),
                  w.begin() + static_cast<std::ptrdiff_t>(end));
            }
          }
          for (const unsigned threads : {1U, 2U, 3U, 8U}) {
            const histogram layout(dense(l.edges));
            expect_same(count_chunks(layout, chunks, chunk_weights, threads),
                        want,
                        std::string(l.name) + (odd ? " odd" : "") +
                            (weighted ? " weighted" : "") + " chunk " +
                            std::to_string(chunk) + " threads " +
                            std::to_string(threads));
          }
        }
      }
    }
  }
}

TEST(Tally, CountsPast32BitsAreExactOnAnyNumberOfThreads) {
  // 2^32 + 5 in the bin and 2 above: the histograms' 32-bit counters are
  // read out before they could wrap, on one thread and on several, in
  // chunks and in one; the mean divides the histogram's own sum by the
  // 64-bit total.
  const std::vector<double> values = {0.5, 0.5, 2.0, 0.5, 0.5};
  const std::vector<unsigned int> w = {4294967295U, 3U, 2U, 1U, 4294967295U};
  std::vector<dense1D<double, 8>> chunks;
  std::vector<std::vector<unsigned int>> chunk_weights;
  for (std::size_t i = 0; i < values.size(); ++i) {
    chunks.push_back(dense({values[i]}));
    chunk_weights.push_back({w[i]});
  }
  const std::vector<double> edges = {0, 1};
  const histogram layout(dense(edges));
  // The reference supplies the edges and the count below. Its counts, count above and mean are
  // replaced next, because its own 32-bit counters cannot hold this input.
  bin_counts want = reference(edges, values, w);
  want.counts = {4294967295ULL * 2 + 4};
  want.above = 2;
  double sum = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Adds in input order with the same rounding at each step, since the mean is compared bit by
    // bit. The sum comes to 4294967301 and is divided by a total weight of 8589934596.
    sum = static_cast<double>(w[i]) * values[i] + sum;
  }
  want.mean = sum / (4294967295.0 * 2 + 6);
  for (const unsigned threads : {1U, 2U, 4U}) {
    expect_same(count_chunks(layout, chunks, chunk_weights, threads), want,
                "past 32 bits, " + std::to_string(threads) + " threads");
  }
  const std::vector<dense1D<double, 8>> one = {dense(values)};
  // All five values in one chunk: the first two weights already make 2^32 + 2, so the counters
  // have to be read out in the middle of a chunk and not just between chunks.
  expect_same(count_chunks(layout, one, {w}, 1), want, "one chunk");
  // Below the limit, exactly the histogram fed everything.
  const std::vector<unsigned int> small = {4294967290U, 3U, 2U};
  // The three weights add up to 4294967295, the largest 32-bit number, so here the reference's
  // counters still hold and its result is used unchanged.
  const std::vector<double> three = {0.5, 0.5, 2.0};
  expect_same(count_chunks(layout, {dense(three)}, {small}, 1),
              reference(edges, three, small), "at the limit");

  // Taken back after counting: the difference in 64 bits.
  shared_counts counts(layout, 2);
  const dense1D<double, 8> big = dense({0.5, 0.5});
  const std::vector<unsigned int> big_w = {4294967295U, 4294967295U};
  // Two workers count the same chunk, which puts 4 * 4294967295 in the bin. Taking one copy back
  // must leave 2 * 4294967295, more than 32 bits can hold.
  counts.count(0, big, &big_w);
  counts.count(1, big, &big_w);
  counts.uncount(big, &big_w);
  bin_counts got;
  counts.totals(got);
  EXPECT_EQ(got.counts, (std::vector<std::uint64_t>{4294967295ULL * 2}));
}

// CSV records "label",value,weight whose labels hold line breaks (so that
// cuts fall inside quoted fields and the consumer parses chunks again),
// with NaN, infinities and missing values among the numbers.
std::string csv_text(std::size_t records, unsigned seed) {
  std::mt19937 rng(seed);
  const std::vector<double> v = random_values(records, true, seed);
  std::string text;
  for (std::size_t i = 0; i < records; ++i) {
    const double x = v[i];
    // NaN and the infinities are spelled out here; other values go through std::to_string, which
    // keeps six decimals. The text thus holds rounded numbers, so a test must not compare against
    // v.
    std::string value = std::isnan(x)   ? "nan"
                        : std::isinf(x) ? (x > 0 ? "inf" : "-inf")
                                        : std::to_string(x);
    if (rng() % 40 == 0) {
      value = "NA";
    }
    // One label in five is quoted and holds 1 to 30 line breaks, so a chunk cut at a line break
    // may begin inside a record.
    const std::string label =
        rng() % 5 == 0 ? "\"a\n" + std::string(rng() % 30, '\n') + "b\"" : "q";
    text += label;
    text += ',';
    text += value;
    text += ',';
    text += std::to_string(1 + rng() % 5);
    text += '\n';
  }
  return text;
}

TEST(Tally, ChunksCountedOnTheWorkersEqualOneHistogram) {
  const std::string text = csv_text(4000, 5U);
  parse_options o;
  o.delimiter = ',';
  o.column = 2;
  o.weight_column = 3;
  chunk_result whole;
  // Parsing the whole text in one piece gives the expected values and weights. Rounding by the
  // text, dropped NaNs and missing values then affect both sides alike.
  parse_chunk(text.data(), text.data() + text.size(), o, whole);
  ASSERT_FALSE(whole.failed) << whole.error.message;
  const std::vector<double> values(whole.values.begin(), whole.values.end());
  const prefix_fn no_prefix = [](const char*, const char*, bool, bool) {
    return prefix_result{};
  };
  for (const layout_case& l : layouts) {
    const bin_counts want = reference(l.edges, values, whole.weights);
    const histogram layout(dense(l.edges));
    for (const std::size_t bytes : {std::size_t{16}, std::size_t{101},
                                    std::size_t{4096}, std::size_t{1} << 20}) {
      for (const unsigned threads : {1U, 3U, 8U}) {
        for (const bool mapped : {true, false}) {
          // One slot more than there are threads, because the parsed hook accepts worker numbers
          // from 0 up to and including threads.
          shared_counts counts(layout, threads + 1);
          ordered_sum sum(layout.bins() != 0);
          // Atomic because the parsed hook runs on the workers. The hook records a bad number and
          // returns before it could index a slot that does not exist; the check itself waits until
          // the run is over.
          std::atomic<bool> who_ok{true};
          std::size_t discarded = 0;
          parse_hooks hooks;
          hooks.parsed = [&](unsigned who, const chunk_result& c) {
            if (who > threads) {
              who_ok = false;
              return;
            }
            counts.count(who, c.values, &c.weights);
          };
          // A discarded chunk was already counted by the parsed hook, so its counts are taken
          // back. Otherwise its values would be counted again when the repaired chunk is parsed.
          hooks.discarded = [&](const chunk_result& c) {
            ++discarded;
            counts.uncount(c.values, &c.weights);
          };
          const consume_fn consume = [&](chunk_result& c) {
            // The sum is built in the consumer, which sees the chunks in input order. Counts may
            // be added in any order, but a floating-point sum may not.
            sum.add(c.values, &c.weights);
          };
          pipeline_config cfg;
          cfg.chunk_bytes = bytes;
          pipeline p(o, "in", threads, cfg, hooks);
          if (mapped) {
            p.run_mapped(text.data(), text.size(), no_prefix, consume, nullptr,
                         nullptr);
          } else {
            std::size_t at = 0;
            p.run_reader(
                [&](char* out, std::size_t n) {
                  // Hands out at most n bytes and moves on, so the reader returns 0 once the text
                  // is used up.
                  const std::size_t k = std::min(n, text.size() - at);
                  std::copy(text.data() + at, text.data() + at + k, out);
                  at += k;
                  return k;
                },
                no_prefix, consume, nullptr);
          }
          bin_counts got;
          counts.totals(got);
          // The mean needs the totals as its divisor, so counts.totals must have filled got before
          // this.
          got.mean = sum.mean(got);
          const std::string where = std::string(l.name) + " bytes " +
                                    std::to_string(bytes) + " threads " +
                                    std::to_string(threads) +
                                    (mapped ? " mapped" : " reader");
          EXPECT_TRUE(who_ok) << where;
          expect_same(got, want, where);
          // Asked of the two small sizes alone: a chunk of 1 << 20 bytes holds the whole text, so
          // no cut falls inside a label there.
          if (bytes < 200) {
            EXPECT_GT(discarded, 0U) << where; // the repair path ran
          }
        }
      }
    }
  }
}

} // namespace
