/*
 * Counts values into the bins of a histogram layout, with or without integer weights, in 64-bit
 * totals built on 32-bit counters. count_chunks is the main path: it spreads chunks over threads,
 * each feeding a counter of its own, joins them, adds the counters up and sets the mean. That mean
 * comes from a floating-point sum made in chunk order, so the thread count doesn't change it. Sums
 * of real-valued weights run apart from this, through slots for below, the bins and above. The
 * last functions refine a layout so that values lying on an edge can be told from those between
 * edges.
 */
#include "tally.h"

#include "real_weights.h"

#include <algorithm>
#include <cmath>
#include <limits>
// XELO_HIST_THREADS=0 builds the core for a target without threads (the
// browser's): count_chunks then counts on the calling thread alone.
#ifndef XELO_HIST_THREADS
#define XELO_HIST_THREADS 1
#endif
#if XELO_HIST_THREADS
#include <thread>
#endif

namespace xelo {
namespace hist {

// With weights, the vector must be at least as long as values: it is indexed by the same i,
// without a check.
void feed(misc::histogram& h, const dense1D<double, 8>& values,
          const std::vector<unsigned int>* weights) noexcept {
  if (weights == nullptr) {
    h.process(values);
    return;
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    h.process(values[i], (*weights)[i]);
  }
}

// Moves what the 32-bit counters gained since the last read into the 64-bit totals. The
// subtraction is modulo 2^32, so a counter that wrapped once still gives the right gain: from
// 4294967290 to 4 is 10. This holds only while at most 2^32 - 1 was added between two reads, which
// add() watches through since_.
void layout_counts::read() noexcept {
  for (std::size_t i = 0; i < counts_.size(); ++i) {
    const unsigned int now = hits(i);
    counts_[i] += static_cast<unsigned int>(now - last_[i]);
    last_[i] = now;
  }
  below_ += static_cast<unsigned int>(smaller() - last_below_);
  above_ += static_cast<unsigned int>(larger() - last_above_);
  last_below_ = smaller();
  last_above_ = larger();
  since_ = 0;
}

void layout_counts::add(const dense1D<double, 8>& values,
                        const std::vector<unsigned int>* weights) noexcept {
  // The largest gain a 32-bit counter can show between two reads. since_ bounds the gain of any
  // single bin, since the whole amount might fall into one.
  constexpr std::uint64_t most = 4294967295U;
  const std::size_t n = values.size();
  if (weights == nullptr) {
    // Reads before counting, not after: with since_ at 4294967290 and 10 new values the sum passes
    // the limit, so the old gain is saved first and since_ restarts at 10.
    if (since_ + n > most) {
      read();
    }
    h_.process(values);
    since_ += n;
    fed_ += n;
    return;
  }
  // Stays set from the first weighted call on and makes weighted_mean() answer from the weighted
  // sum.
  weighted_ = true;
  const double* v = values.data();
  const unsigned int* w = weights->data();
  // The weights are summed first, in 64 bits, to learn whether the whole array fits before the
  // next read is due.
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    total += w[i];
  }
  if (since_ + total <= most) {
    w_.add(v, w, n);
    since_ += total;
    fed_ += total;
    return;
  }
  // Past the counters' range: value by value, read out in time.
  for (std::size_t i = 0; i < n; ++i) {
    // One weight is at most 2^32 - 1, so after a read, with since_ at 0, it fits.
    if (since_ + w[i] > most) {
      read();
    }
    w_.add(v + i, w + i, 1);
    since_ += w[i];
    fed_ += w[i];
  }
}

// Returns false and leaves mean alone if no weighted values were added. c must already hold the
// totals, as their sum is the divisor.
bool layout_counts::weighted_mean(const bin_counts& c,
                                  double& mean) const noexcept {
  if (!weighted_) {
    return false;
  }
  std::uint64_t total = c.below + c.above;
  for (const std::uint64_t k : c.counts) {
    total += k;
  }
  // Values below and above the layout count in the divisor too. With a total of 0 the plain sum is
  // returned, which avoids dividing by zero.
  mean = total == 0 ? w_.sum() : w_.sum() / static_cast<double>(total);
  return true;
}

// Adds the gain not yet read to the saved totals without changing the state, so it can be called
// between adds. out.mean isn't set here; the caller fills it.
void layout_counts::totals(bin_counts& out) const {
  out.edges.assign(h_.bin_boundaries().begin(), h_.bin_boundaries().end());
  out.counts.resize(counts_.size());
  for (std::size_t i = 0; i < counts_.size(); ++i) {
    out.counts[i] = counts_[i] + static_cast<unsigned int>(hits(i) - last_[i]);
  }
  out.below = below_ + static_cast<unsigned int>(smaller() - last_below_);
  out.above = above_ + static_cast<unsigned int>(larger() - last_above_);
}

void feed(layout_counts& c, const dense1D<double, 8>& values,
          const std::vector<unsigned int>* weights) noexcept {
  c.add(values, weights);
}

// At least one counter is made even for 0, so index 0 exists.
shared_counts::shared_counts(const misc::histogram& layout, unsigned counters)
    : counters_(std::max(1U, counters), counter{layout_counts(layout)}),
      taken_back_{layout_counts(layout)} {}

// There is no lock: two threads must not use the same who at the same time, and who must be below
// the number of counters.
void shared_counts::count(unsigned who, const dense1D<double, 8>& values,
                          const std::vector<unsigned int>* weights) noexcept {
  feed(counters_[who].c, values, weights);
}

// Counters only grow, so removed values are counted in a separate counter that totals() subtracts.
// Calls must not overlap one another.
void shared_counts::uncount(const dense1D<double, 8>& values,
                            const std::vector<unsigned int>* weights) noexcept {
  feed(taken_back_.c, values, weights);
}

void shared_counts::totals(bin_counts& out) const {
  // In 64 bits: a count taken back was added to one of the counters
  // before, so the difference is exact.
  taken_back_.c.totals(out);
  // Copied because out is reused as scratch space for each counter below, which overwrites these
  // counts.
  const std::vector<std::uint64_t> back = out.counts;
  const std::uint64_t back_below = out.below;
  const std::uint64_t back_above = out.above;
  std::vector<std::uint64_t> sum(back.size(), 0);
  std::uint64_t below = 0;
  std::uint64_t above = 0;
  for (const counter& k : counters_) {
    k.c.totals(out);
    for (std::size_t i = 0; i < sum.size(); ++i) {
      sum[i] += out.counts[i];
    }
    below += out.below;
    above += out.above;
  }
  for (std::size_t i = 0; i < sum.size(); ++i) {
    sum[i] -= back[i];
  }
  out.counts = std::move(sum);
  out.below = below - back_below;
  out.above = above - back_above;
}

// Adds in the order of the calls. Floating-point addition depends on order, so chunks must come in
// sequence for a repeatable result.
void ordered_sum::add(const dense1D<double, 8>& values,
                      const std::vector<unsigned int>* weights) noexcept {
  const double* x = values.data();
  const std::size_t n = values.size();
  double sum = sum_;
  if (weights == nullptr) {
    // Without a layout, unweighted values leave the sum as it is, while weighted ones are added in
    // either case.
    if (!has_layout_) {
      return;
    }
    for (std::size_t i = 0; i < n; ++i) {
      sum = x[i] + sum;
    }
  } else {
    const unsigned int* w = weights->data();
    for (std::size_t i = 0; i < n; ++i) {
      // As the histogram's process(x, w) adds it, the product first.
      sum = misc::detail::add_product(static_cast<double>(w[i]) * x[i], sum);
    }
  }
  sum_ = sum;
}

double ordered_sum::mean(const bin_counts& c) const noexcept {
  std::uint64_t total = c.below + c.above;
  for (const std::uint64_t k : c.counts) {
    total += k;
  }
  if (total == 0) {
    return sum_;
  }
  return sum_ / static_cast<double>(total);
}

bin_counts counts_of(const misc::histogram& h) {
  bin_counts out;
  out.edges.assign(h.bin_boundaries().begin(), h.bin_boundaries().end());
  out.counts.assign(h.all_hits().begin(), h.all_hits().end());
  out.below = h.smaller();
  out.above = h.larger();
  out.mean = h.mean_value();
  return out;
}

// Takes the counters as they stand, so it is right only while they haven't wrapped; count_chunks
// checks wrapped() first.
bin_counts counts_of(const layout_counts& c) {
  bin_counts out;
  const misc::histogram& h = c.layout();
  out.edges.assign(h.bin_boundaries().begin(), h.bin_boundaries().end());
  out.counts.resize(c.bins());
  for (std::size_t i = 0; i < c.bins(); ++i) {
    out.counts[i] = c.hits(i);
  }
  out.below = c.smaller();
  out.above = c.larger();
  out.mean = c.mean_value();
  return out;
}

bin_counts count_chunks(const misc::histogram& layout,
                        const std::vector<dense1D<double, 8>>& chunks,
                        const std::vector<std::vector<unsigned int>>& weights,
                        unsigned threads) {
#if !XELO_HIST_THREADS
  threads = 1;
#endif
  // Never more parts than chunks and never fewer than one: 8 threads for 3 chunks give 3 parts,
  // and 0 threads give 1.
  const auto parts = static_cast<unsigned>(
      std::max<std::size_t>(1, std::min<std::size_t>(threads, chunks.size())));
  // An empty outer vector means no weights at all; otherwise it needs one entry per chunk.
  const auto weights_of = [&](std::size_t k) {
    return weights.empty() ? nullptr : &weights[k];
  };
  if (parts == 1) {
    // One thread: the histogram makes its sum as it counts, unless its
    // counters wrapped.
    layout_counts c(layout);
    for (std::size_t k = 0; k < chunks.size(); ++k) {
      feed(c, chunks[k], weights_of(k));
    }
    if (!c.wrapped()) {
      return counts_of(c);
    }
    bin_counts out;
    // The totals come first because weighted_mean() divides by them.
    c.totals(out);
    if (!c.weighted_mean(out, out.mean)) {
#if XELO_HIST_THREADS
      // More than 2^32 - 1 values without weights: the sum made apart.
      ordered_sum sum(layout.bins() != 0);
      for (std::size_t k = 0; k < chunks.size(); ++k) {
        sum.add(chunks[k], nullptr);
      }
      out.mean = sum.mean(out);
#else
      // Not in a browser's memory, which holds far fewer values.
      out.mean = std::numeric_limits<double>::quiet_NaN();
#endif
    }
    return out;
  }
#if XELO_HIST_THREADS
  shared_counts counts(layout, parts);
  // Counter t counts chunks t, t + parts, ...; this thread counts share 0,
  // then makes the sum while the others finish.
  const auto share = [&](unsigned t) {
    // With 3 parts and 7 chunks, share 0 takes chunks 0, 3 and 6, share 1 takes 1 and 4, share 2
    // takes 2 and 5. No chunk is counted twice, and integer counts add up the same however they
    // are split.
    for (std::size_t k = t; k < chunks.size(); k += parts) {
      counts.count(t, chunks[k], weights_of(k));
    }
  };
  std::vector<std::thread> pool;
  // Joins the threads already started if a later step throws, since destroying a joinable
  // std::thread ends the program. It is declared after pool and counts, so it runs before either
  // is destroyed.
  struct joiner {
    std::vector<std::thread>& pool;
    ~joiner() {
      for (std::thread& th : pool) {
        th.join();
      }
    }
  } join{pool};
  for (unsigned t = 1; t < parts; ++t) {
    pool.emplace_back(share, t);
  }
  share(0);
  ordered_sum sum(layout.bins() != 0);
  for (std::size_t k = 0; k < chunks.size(); ++k) {
    sum.add(chunks[k], weights_of(k));
  }
  // The counters may be read only after these joins, when no thread writes to them any more.
  for (std::thread& th : pool) {
    th.join();
  }
  // Empties the pool so that the joiner's destructor finds nothing: joining a thread a second time
  // would throw.
  pool.clear();
  bin_counts out;
  counts.totals(out);
  out.mean = sum.mean(out);
  return out;
#else
  return {}; // not reached: one part above
#endif
}

// The members are initialised in the order they are declared: bins reads edges, and values reads
// bins, so that order must be kept. Three edges give 4 slots: below, two bins, above. With fewer
// than two edges bins is 0, yet values still gets one slot.
struct real_counts::state {
  explicit state(const std::vector<double>& e)
      : edges(e), bins(edges.size() < 2 ? 0 : 2 + edges.size() - 1),
        values(bins == 0 ? 1 : bins, 0), nan(1, 0), missing(1, 0) {}
  std::vector<double> edges;
  std::size_t bins; // slots of `values`: below, the bins, above; 0: none
  misc::detail::real_sums values;
  misc::detail::real_sums nan;
  misc::detail::real_sums missing;
};

real_counts::real_counts(const std::vector<double>& edges)
    : s_(std::make_unique<state>(edges)) {}

// Defaulted here, where state is complete, as unique_ptr needs the full type to delete it.
real_counts::~real_counts() = default;

// w must be at least as long as x, whose size sets how many pairs are read.
void real_counts::add(const std::vector<double>& x,
                      const std::vector<double>& w) {
  if (s_->bins == 0) {
    return;
  }
  const misc::detail::edge_slots slot(s_->edges.data(), s_->edges.size(), 0,
                                      false);
  s_->values.fill(x.data(), w.data(), x.size(), slot);
}

void real_counts::add_nan(const std::vector<double>& w) {
  const auto zero = [](double) { return std::size_t{0}; };
  // The slot function ignores its argument, so w also serves as the values; just the weights
  // matter, and they land in the single slot.
  s_->nan.fill(w.data(), w.data(), w.size(), zero);
}

void real_counts::add_missing(const std::vector<double>& w) {
  const auto zero = [](double) { return std::size_t{0}; };
  s_->missing.fill(w.data(), w.data(), w.size(), zero);
}

void real_counts::sums(std::vector<double>& bins, double& below, double& above,
                       double& nan, double& missing) const {
  // Sized by slots(), not by bins, because finish() writes one result per slot even when there are
  // no bins.
  std::vector<double> v(s_->values.slots());
  s_->values.finish(v.data());
  if (s_->bins == 0) {
    bins.clear();
    below = 0;
    above = 0;
  } else {
    below = v.front();
    above = v.back();
    bins.assign(v.begin() + 1, v.end() - 1);
  }
  // One slot each, so a plain double is room enough for the result.
  s_->nan.finish(&nan);
  s_->missing.finish(&missing);
}

std::vector<double> slot_sums(const double* x, const double* w, std::size_t n,
                              const std::vector<double>& edges,
                              bool first_closed) {
  const std::size_t m = edges.size();
  // Below, the m - 1 bins and above take m + 1 slots; the additional one, index m + 1, is handed
  // to edge_slots.
  misc::detail::real_sums sums(m + 2, 0);
  const misc::detail::edge_slots slot(edges.data(), m, m + 1, first_closed);
  sums.fill(x, w, n, slot);
  std::vector<double> out(m + 2);
  sums.finish(out.data());
  return out;
}

// When the shown layout starts at -infinity nothing can lie under it, so the count below joins the
// first bin: 2 below and 5 in the bin become 0 and 7.
void left_counts(const std::vector<double>& shown_edges, bin_counts& c) {
  if (!shown_edges.empty() && !c.counts.empty() &&
      shown_edges.front() == -std::numeric_limits<double>::infinity()) {
    c.counts.front() += c.below;
    c.below = 0;
  }
}

// Puts the next smaller double before each edge but the last, so a value equal to an edge gets a
// bin to itself. Edges 0, 1, 2 become 0-, 0, 1-, 1, 2, where 0- and 1- are those neighbours: 4
// bins instead of 2. edges must not be empty.
std::vector<double> split_edges(const std::vector<double>& edges) {
  std::vector<double> out;
  out.reserve(2 * edges.size());
  for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
    out.push_back(
        std::nextafter(edges[i], -std::numeric_limits<double>::infinity()));
    out.push_back(edges[i]);
  }
  out.push_back(edges.back());
  return out;
}

// Undoes split_edges: needs at least two edges and two split bins per original bin. Edges 0, 1, 2
// with split counts 3, 5, 2, 4 and 1 below give bins 7 and 4, below 4 and on_edge 5.
bin_counts merge_split(const std::vector<double>& edges,
                       const bin_counts& split, std::uint64_t& on_edge) {
  // split bin 2i holds the values equal to edge i, bin 2i + 1 those
  // strictly between edges i and i + 1 (and the last one the last edge
  // too); below holds the values under edge 0, which for an edge of -inf
  // are the values -inf on it.
  const std::size_t bins = edges.size() - 1;
  bin_counts c;
  c.edges = edges;
  c.counts.assign(bins, 0);
  c.mean = split.mean;
  c.above = split.above;
  // Bins are open on the left, so values equal to the first edge belong below.
  c.below = split.below + split.counts[0];
  on_edge = split.counts[0];
  if (edges.front() == -std::numeric_limits<double>::infinity()) {
    on_edge += split.below;
  }
  for (std::size_t i = 0; i < bins; ++i) {
    c.counts[i] = split.counts[2 * i + 1];
    // Values equal to edge i + 1 close bin i. The last edge wasn't split, so its values are
    // already in the last bin and aren't part of on_edge.
    if (i + 1 < bins) {
      c.counts[i] += split.counts[2 * i + 2];
      on_edge += split.counts[2 * i + 2];
    }
  }
  return c;
}

} // namespace hist
} // namespace xelo
