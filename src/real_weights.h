// Real-valued weights: float64 sums per slot whose bits depend only on the
// input, never on how it was split between threads, chunks or reads.
//
// A caller numbers its values by global position p = 0, 1, 2, ... and gives
// each value a slot (0 .. slots-1: below, the bins, above, NaN, as the caller
// lays them out) and a weight. The sum of slot s is defined as follows.
//
//   Blocks. Values are grouped in blocks of B = real_block_size(slots)
//   values by position: block j holds positions [jB, (j+1)B). A block's sum
//   of slot s adds the weights of the block's values in slot s in position
//   order, starting from +0.0.
//
//   Tree. Blocks combine over aligned dyadic ranges: node (L, k) covers
//   blocks [k 2^L, (k+1) 2^L), and its sum is node (L-1, 2k) + node
//   (L-1, 2k+1). Node (0, k) is block k.
//
//   Total. For n values there are c = floor(n / B) complete blocks and maybe
//   one incomplete last block. [0, c) splits uniquely into maximal aligned
//   dyadic ranges, largest first (the binary digits of c); the total folds
//   their sums left to right, then adds the incomplete block's sum.
//
// Empty contributions cost nothing and change nothing: a sum started from
// +0.0 is never -0.0 (x + y is -0.0 only when both are -0.0), so adding a
// block or node with no values in slot s (+0.0) leaves any sum as it is,
// NaN and infinities included.
//
// A partial result (real_sums) covers the positions [begin, end). It holds:
//   - head: the raw (slot, weight) pairs of the first block when that block
//     starts before begin (it is summed again, in order, once the left
//     neighbour's part of the block is known);
//   - nodes: the maximal aligned dyadic ranges of complete blocks, as a
//     binary counter (a pushed node combines with its left sibling at once);
//   - tail: the per-slot sums, from +0.0 in order, of the last block when it
//     starts at or after begin and is not complete yet.
// merge() appends a right-adjacent partial: the right head's pairs continue
// the left tail's sums in order (or join the left head), and the right's
// nodes are pushed one by one, combining with siblings as they meet. Every
// node therefore gets the value the tree above defines, whatever the cuts.
//
// Costs: O(1) per value plus O(slots) per block. Memory: head <= B pairs,
// tail `slots` doubles, at most two nodes per level of `slots` doubles each.
// B grows with the number of slots (at least 4 slots' worth of values per
// block) so that the per-block work stays below one step per value.
#ifndef XELO_MISC_SRC_REAL_WEIGHTS_H
#define XELO_MISC_SRC_REAL_WEIGHTS_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "lookup.h"

namespace xelo {
namespace misc {
namespace detail {

// Values per block for a layout of `slots` slots: 4096, or four times the
// smallest power of two >= slots when that is larger.
inline std::size_t real_block_size(std::size_t slots) noexcept {
  std::size_t p = 1;
  while (p < slots) {
    p *= 2;
  }
  const std::size_t b = 4 * p;
  return b < 4096 ? std::size_t{4096} : b;
}

// The slot of a value against ascending, NaN-free edges b[0 .. m-1] (m >= 2):
// the number of edges below x (0: below, k: bin k-1, m: above), NaN to
// nan_slot. With first_closed, a value equal to b[0] goes to bin 0 (slot 1)
// instead of below: the case of a first edge of -inf under [a, b) bins,
// which no shift of the edge can express.
//
// Equal-width layouts take an interpolation guess k, accepted only when
// b[k-1] < x <= b[k], which makes k the slot whatever the rounding; every
// other value takes search_slot. Same answer as search_slot always.
class edge_slots {
public:
  edge_slots(const double* b, std::size_t m, std::size_t nan_slot,
             bool first_closed) noexcept
      : b_(b), m_(m), nan_slot_(nan_slot), first_closed_(first_closed) {
    const double range = b[m - 1] - b[0];
    const double scale = static_cast<double>(m - 1) / range;
    guess_ =
        m >= 3 && std::isfinite(range) && range > 0.0 && std::isfinite(scale);
    g_ = {b[0], guess_ ? scale : 0.0, static_cast<double>(m - 2)};
  }

  std::size_t operator()(double x) const noexcept {
    if (guess_) {
      const double t = guess_offset(g_, x); // NaN goes to the limit
      const std::size_t k = static_cast<std::size_t>(t) + 1;
      if (b_[k - 1] < x && x <= b_[k]) {
        return k;
      }
    }
    return slow(x);
  }

  // The slots of x[0 .. n-1] into out: the same answers as operator(), in
  // two passes, the guesses first (a loop without branches, which
  // vectorises), then their checks.
  void slots(const double* x, std::size_t n,
             std::uint32_t* out) const noexcept {
    if (!guess_) {
      for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<std::uint32_t>(slow(x[i]));
      }
      return;
    }
    if (g_.limit < 2147483647.0) {
      // The guess through int32, which converts four or two doubles to
      // one instruction (uint32 has no such conversion before AVX-512):
      // the same integer, t being below 2^31 here.
      for (std::size_t i = 0; i < n; ++i) {
        const double t = guess_offset(g_, x[i]);
        out[i] = static_cast<std::uint32_t>(static_cast<std::int32_t>(t) + 1);
      }
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<std::uint32_t>(guess_offset(g_, x[i])) + 1;
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t k = out[i];
      const double v = x[i];
      // Both compares without a branch between them: one well-predicted
      // branch per value, on the rare miss.
      if (XELO_UNLIKELY(!((b_[k - 1] < v) & (v <= b_[k])))) {
        out[i] = static_cast<std::uint32_t>(slow(v));
      }
    }
  }

  // The guess's terms, for a vector form of slots() elsewhere: it must
  // guess as operator() does and accept a guess k only when b[k-1] < x <=
  // b[k], settling every other value with slow().
  bool guessing() const noexcept { return guess_; }
  double guess_first() const noexcept { return g_.first; }
  double guess_scale() const noexcept { return g_.scale; }
  double guess_limit() const noexcept { return g_.limit; }
  const double* edges() const noexcept { return b_; }

  XELO_NOINLINE std::size_t slow(double x) const noexcept {
    if (std::isnan(x)) {
      return nan_slot_;
    }
    const std::size_t s = search_slot(b_, m_, x);
    return (s == 0 && first_closed_ && x == b_[0]) ? 1 : s;
  }

private:
  const double* b_;
  std::size_t m_;
  std::size_t nan_slot_;
  bool first_closed_;
  bool guess_ = false;
  guess_params g_{}; // limit m - 2: the guess is a slot less one
};

// A partial result of real-weight sums over the positions [begin, end); see
// the top of this file for the order it defines. Values are appended at
// end(); merge() appends a partial that begins where this one ends.
class real_sums {
public:
  // An aligned dyadic range of complete blocks: [index 2^level,
  // (index+1) 2^level) in blocks.
  struct node {
    unsigned level;
    std::uint64_t index;
  };

  // An empty partial result for `slots` slots (>= 1) starting at position
  // `begin`.
  real_sums(std::size_t slots, std::uint64_t begin)
      : real_sums(slots, begin, std::vector<double>(checked_slots(slots))) {}

  std::size_t slots() const noexcept { return slots_; }
  std::size_t block() const noexcept { return block_; }
  std::uint64_t begin() const noexcept { return begin_; }
  std::uint64_t end() const noexcept { return end_; }

  // Appends n values at end(): value i has weight w[i] and the slot
  // slot_of(x[i]) (which must be < slots()). O(n).
  template <class SlotOf>
  void fill(const double* x, const double* w, std::size_t n,
            const SlotOf& slot_of) {
    fill(x, w, n, slot_of, [](double, double) {});
  }

  // The same, calling each(x[i], w[i]) for every value in order, in the
  // same loop (for statistics that ride along at no extra pass).
  template <class SlotOf, class Each>
  void fill(const double* x, const double* w, std::size_t n,
            const SlotOf& slot_of, Each&& each) {
    std::size_t i = 0;
    while (i < n) {
      const std::size_t run = run_length(n - i);
      if (in_head()) {
        for (std::size_t j = i; j < i + run; ++j) {
          head_slot_.push_back(static_cast<std::uint32_t>(slot_of(x[j])));
          head_weight_.push_back(w[j]);
          each(x[j], w[j]);
        }
      } else {
        double* t = tail_.data();
        for (std::size_t j = i; j < i + run; ++j) {
          const std::size_t s = slot_of(x[j]);
          t[s] = t[s] + w[j];
          each(x[j], w[j]);
        }
      }
      advance(run);
      i += run;
    }
  }

  // Appends n values at end() with their slots computed by the caller
  // (each < slots()). O(n).
  template <class Slot>
  void add_pairs(const Slot* slot, const double* w, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
      const std::size_t run = run_length(n - i);
      if (in_head()) {
        for (std::size_t j = i; j < i + run; ++j) {
          head_slot_.push_back(static_cast<std::uint32_t>(slot[j]));
          head_weight_.push_back(w[j]);
        }
      } else {
        double* t = tail_.data();
        for (std::size_t j = i; j < i + run; ++j) {
          const std::size_t s = static_cast<std::size_t>(slot[j]);
          t[s] = t[s] + w[j];
        }
      }
      advance(run);
      i += run;
    }
  }

  // Appends `right`, which must have the same slots and begin at end();
  // std::invalid_argument otherwise. right is left empty. O(slots (levels +
  // 1) + right's head).
  void merge(real_sums&& right) {
    if (right.slots_ != slots_ || right.begin_ != end_) {
      throw std::invalid_argument(
          "real_sums: merge needs the same slots and the adjacent position");
    }
    if (right.end_ == right.begin_) {
      return;
    }
    // right's head continues this partial's last block.
    if (!right.head_slot_.empty()) {
      add_pairs(right.head_slot_.data(), right.head_weight_.data(),
                right.head_slot_.size());
    }
    for (std::size_t i = 0; i < right.nodes_.size(); ++i) {
      push(right.nodes_[i], right.sums_.data() + i * slots_);
    }
    if (right.end_ != end_) { // right's tail: a block started in right
      tail_.swap(right.tail_);
      end_ = right.end_;
    }
    right.clear();
  }

  // The total of every slot, out[0 .. slots-1]: the head summed in order
  // from +0.0, then the nodes, then the tail, folded left to right. For a
  // partial that begins at 0 this is the defined sum of the whole input.
  void finish(double* out) const {
    for (std::size_t s = 0; s < slots_; ++s) {
      out[s] = 0.0;
    }
    for (std::size_t i = 0; i < head_slot_.size(); ++i) {
      out[head_slot_[i]] = out[head_slot_[i]] + head_weight_[i];
    }
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      const double* v = sums_.data() + i * slots_;
      for (std::size_t s = 0; s < slots_; ++s) {
        out[s] = out[s] + v[s];
      }
    }
    for (std::size_t s = 0; s < slots_; ++s) {
      out[s] = out[s] + tail_[s];
    }
  }

  // The state, for serialising a partial result.
  const std::vector<std::uint32_t>& head_slots() const noexcept {
    return head_slot_;
  }
  const std::vector<double>& head_weights() const noexcept {
    return head_weight_;
  }
  const std::vector<node>& nodes() const noexcept { return nodes_; }
  // nodes().size() x slots() sums, row by row.
  const std::vector<double>& node_sums() const noexcept { return sums_; }
  const std::vector<double>& tail() const noexcept { return tail_; }

  // The largest end() a state may name: positions are element indices of
  // an input in memory, far below it, and every position sum in the checks
  // below stays clear of wrapping.
  static constexpr std::uint64_t max_position = std::uint64_t{1} << 62;

  // A partial result from a state that these accessors gave, checked
  // whole: std::invalid_argument when the parts do not make one. Every
  // check comes before anything is allocated (a state's sizes are the
  // reader's to choose), and none of them can wrap.
  static real_sums
  from_state(std::size_t slots, std::uint64_t begin, std::uint64_t end,
             std::vector<std::uint32_t> head_slot,
             std::vector<double> head_weight, const std::vector<node>& nodes,
             std::vector<double> node_sums, std::vector<double> tail) {
    const auto bad = [] {
      throw std::invalid_argument("real_sums: inconsistent state");
    };
    checked_slots(slots);
    // At most two nodes per level of a 64-bit position.
    if (end < begin || end > max_position ||
        head_slot.size() != head_weight.size() || tail.size() != slots ||
        nodes.size() > 128 ||
        node_sums.size() != nodes.size() * static_cast<std::uint64_t>(slots)) {
      bad();
    }
    const std::uint64_t b = real_block_size(slots);
    for (const std::uint32_t s : head_slot) {
      if (s >= slots) {
        bad();
      }
    }
    // Head: the positions of a block that starts before begin.
    const std::uint64_t into = begin % b;
    const std::uint64_t head_end =
        into == 0 ? begin : begin + std::min(end - begin, b - into);
    if (head_slot.size() != head_end - begin) {
      bad();
    }
    // Nodes: contiguous aligned ranges covering the complete blocks, each
    // within what is left of them (at <= full throughout).
    std::uint64_t at = head_end / b; // next block
    const std::uint64_t full = (end / b) * b < head_end ? at : end / b;
    for (const node& nd : nodes) {
      if (nd.level >= 64 || (nd.index << nd.level) >> nd.level != nd.index ||
          (nd.index << nd.level) != at ||
          (std::uint64_t{1} << nd.level) > full - at) {
        bad();
      }
      at += std::uint64_t{1} << nd.level;
    }
    if (at != full) {
      bad();
    }
    if (end % b == 0 || end - begin == head_slot.size()) {
      for (const double t : tail) {
        if (!(t == 0.0) || std::signbit(t)) {
          bad(); // no tail block: its sums are +0.0
        }
      }
    }
    real_sums r(slots, begin, std::move(tail));
    r.end_ = end;
    r.head_slot_ = std::move(head_slot);
    r.head_weight_ = std::move(head_weight);
    r.nodes_ = nodes;
    r.sums_ = std::move(node_sums);
    return r;
  }

private:
  // The slot count, checked before anything of that size is allocated.
  static std::size_t checked_slots(std::size_t slots) {
    if (slots == 0 || slots > 0xffffffffU) {
      throw std::invalid_argument("real_sums: slots must be 1 .. 2^32-1");
    }
    return slots;
  }

  // tail holds the sums of a block begun at or after begin (+0.0 each in a
  // new partial); its size is the slot count, already checked.
  real_sums(std::size_t slots, std::uint64_t begin, std::vector<double> tail)
      : slots_(slots), block_(real_block_size(slots)), begin_(begin),
        end_(begin), tail_(std::move(tail)) {}

  bool in_head() const noexcept {
    return end_ / block_ * block_ < begin_; // the block began before begin
  }

  // Values that fit before the next block boundary.
  std::size_t run_length(std::size_t left) const noexcept {
    const std::uint64_t room = block_ - end_ % block_;
    return left < room ? left : static_cast<std::size_t>(room);
  }

  void advance(std::size_t run) {
    end_ += run;
    if (end_ % block_ == 0 && !(end_ - block_ < begin_)) {
      push({0, end_ / block_ - 1}, tail_.data());
      for (double& t : tail_) {
        t = 0.0;
      }
    }
  }

  // Pushes a node of complete blocks that starts where the last one ends,
  // then combines siblings: the binary counter.
  void push(node nd, const double* v) {
    nodes_.push_back(nd);
    sums_.insert(sums_.end(), v, v + slots_);
    while (nodes_.size() >= 2) {
      const node& right = nodes_[nodes_.size() - 1];
      const node& left = nodes_[nodes_.size() - 2];
      if (left.level != right.level || (left.index & 1U) != 0) {
        break;
      }
      double* l = sums_.data() + (nodes_.size() - 2) * slots_;
      const double* r = l + slots_;
      for (std::size_t s = 0; s < slots_; ++s) {
        l[s] = l[s] + r[s];
      }
      nodes_[nodes_.size() - 2] = {left.level + 1, left.index / 2};
      nodes_.pop_back();
      sums_.resize(sums_.size() - slots_);
    }
  }

  void clear() noexcept {
    head_slot_.clear();
    head_weight_.clear();
    nodes_.clear();
    sums_.clear();
    for (double& t : tail_) {
      t = 0.0;
    }
    begin_ = end_;
  }

  std::size_t slots_;
  std::size_t block_;
  std::uint64_t begin_;
  std::uint64_t end_;
  std::vector<std::uint32_t> head_slot_;
  std::vector<double> head_weight_;
  std::vector<node> nodes_;
  std::vector<double> sums_;
  std::vector<double> tail_;
};

} // namespace detail
} // namespace misc
} // namespace xelo

#endif
