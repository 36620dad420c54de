// The real-weight sums against a direct evaluation of their defined order
// (blocks, aligned tree, left fold), for every way of cutting the input into
// partial results; and the slot finder against the reference search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

#include "lookup.h"
#include "real_weights.h"
#include "support.h"

namespace {

namespace d = xelo::misc::detail;
using xelo_test::bits;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double tiny = std::numeric_limits<double>::denorm_min();

// The defined sum of every slot, evaluated from its definition: per-block
// sums from +0.0 in order, node (L, k) = node (L-1, 2k) + node (L-1, 2k+1),
// the maximal dyadic ranges of the complete blocks folded left to right,
// then the incomplete block.
std::vector<double> defined_sums(const std::vector<std::uint32_t>& slot,
                                 const std::vector<double>& w,
                                 std::size_t slots) {
  // The block size depends on the slot count alone, so every partial result of one input agrees on
  // where the blocks lie.
  const std::size_t b = d::real_block_size(slots);
  const std::size_t n = slot.size();
  // Rounds up, so an incomplete last block gets its own entry: 1000 values in blocks of 4096 give
  // one entry here and zero complete blocks below.
  const std::size_t blocks = (n + b - 1) / b;
  std::vector<std::vector<double>> block(blocks,
                                         std::vector<double>(slots, 0.0));
  for (std::size_t i = 0; i < n; ++i) {
    // The block follows from the absolute position i. This is why the expected sums know nothing
    // of the cuts, and one evaluation serves them all.
    double& t = block[i / b][slot[i]];
    t = t + w[i];
  }
  const std::size_t complete = n / b;
  // node(L, k), recursively.
  std::vector<double> out(slots, 0.0);
  // A local struct rather than a lambda, because the call operator has to call itself. Level 0 is
  // one block's sums, and a node at level L covers 2^L blocks.
  struct rec {
    const std::vector<std::vector<double>>& block;
    std::vector<double> operator()(unsigned level, std::size_t k) const {
      if (level == 0) {
        return block[k];
      }
      std::vector<double> l = (*this)(level - 1, 2 * k);
      const std::vector<double> r = (*this)(level - 1, 2 * k + 1);
      for (std::size_t s = 0; s < l.size(); ++s) {
        // Left operand first, as in the definition: when two NaNs meet, the order of the operands
        // can decide which one is kept.
        l[s] = l[s] + r[s];
      }
      return l;
    }
  } node{block};
  // First complete block not yet folded. Larger powers of two are added first, so it is a multiple
  // of 2^level whenever a node is taken. With 11 complete blocks (8 + 2 + 1) the nodes are (3, 0),
  // (1, 4) and (0, 10), at blocks 0, 8 and 10.
  std::size_t at = 0;
  // The level is unsigned, so a test for >= 0 would hold forever. After level 0 it wraps to the
  // largest value, level + 1 becomes 0 and the loop ends.
  for (unsigned level = 63; level + 1 > 0; --level) {
    if (((complete >> level) & 1U) != 0) {
      const std::vector<double> v = node(level, at >> level);
      for (std::size_t s = 0; s < slots; ++s) {
        out[s] = out[s] + v[s];
      }
      at += std::size_t{1} << level;
    }
  }
  // True only when n is not a multiple of the block size. The incomplete block comes last and
  // never enters the tree, however many values it holds.
  if (complete < blocks) {
    for (std::size_t s = 0; s < slots; ++s) {
      out[s] = out[s] + block[complete][s];
    }
  }
  return out;
}

// Weights whose sums depend on the order: magnitudes from 1e-300 to 1e300,
// both signs, signed zeros, and now and then a NaN or an infinity.
std::vector<double> weights(std::size_t n, std::mt19937_64& rng,
                            bool specials) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::uniform_int_distribution<int> e(-40, 40);
  std::uniform_int_distribution<int> pick(0, 999);
  std::vector<double> w(n);
  for (double& x : w) {
    // A factor in [-1, 1) scaled by 2^-40 to 2^40, so that rounding differs as soon as two
    // additions change places.
    x = std::ldexp(u(rng), e(rng));
    const int p = pick(rng);
    if (specials && p == 0) {
      x = nan;
    } else if (specials && p == 1) {
      x = (u(rng) < 0) ? -inf : inf;
    } else if (p < 12) {
      // Takes p from 2 to 11, and also 0 and 1 when specials are off. Odd p gives -0.0.
      x = (p & 1) ? -0.0 : 0.0;
    } else if (p < 20) {
      // At most 1e300 in magnitude and under one value in a hundred, so the sums of these tests
      // stay far from overflow and infinities come from the specials alone.
      x = 1e300 * u(rng);
    } else if (p < 25) {
      // A subnormal of 0 to 999 times the smallest one, which is lost next to an ordinary weight
      // but kept among its own kind.
      x = tiny * static_cast<double>(pick(rng));
    }
  }
  return w;
}

// Needs slots >= 1, since the distribution includes its upper bound and slots - 1 would wrap at 0.
std::vector<std::uint32_t> slots_of(std::size_t n, std::size_t slots,
                                    std::mt19937_64& rng) {
  std::uniform_int_distribution<std::uint32_t> u(
      0, static_cast<std::uint32_t>(slots - 1));
  std::vector<std::uint32_t> s(n);
  for (std::uint32_t& x : s) {
    x = u(rng);
  }
  // Runs of one slot, as sorted input gives.
  for (std::size_t i = n / 3; i < n / 3 + n / 10; ++i) {
    // For n = 1000, positions 333 to 432 all take the slot drawn for position 333.
    s[i] = s[n / 3];
  }
  return s;
}

// Compares through bits() because == would take -0.0 for +0.0 and would refuse a NaN against the
// same NaN. A failed ASSERT returns from this helper only, and the calling test goes on.
void expect_same_bits(const std::vector<double>& got,
                      const std::vector<double>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t s = 0; s < want.size(); ++s) {
    ASSERT_EQ(bits(got[s]), bits(want[s]))
        << what << ": slot " << s << " got " << got[s] << " want " << want[s];
  }
}

// Leaves the partial as it was, and finish() writes one sum per slot into a buffer sized for them.
std::vector<double> finished(const d::real_sums& r) {
  std::vector<double> out(r.slots());
  r.finish(out.data());
  return out;
}

// A partial result of the positions [from, to).
d::real_sums part(const std::vector<std::uint32_t>& slot,
                  const std::vector<double>& w, std::size_t slots,
                  std::size_t from, std::size_t to) {
  // The partial is told its absolute start, which fixes its place among the blocks; the data
  // pointers are moved on by the same amount. With from == to it is empty but still has a
  // position.
  d::real_sums r(slots, from);
  r.add_pairs(slot.data() + from, w.data() + from, to - from);
  return r;
}

// Merges adjacent partials pairwise, level by level, as a reduction tree.
d::real_sums merge_tree(std::vector<d::real_sums> parts) {
  // Five parts become three, then two, then one. The list must not be empty, as the first element
  // is returned.
  while (parts.size() > 1) {
    std::vector<d::real_sums> next;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
      // The left part takes in its right neighbour. Order matters, since merge() refuses a partial
      // that does not start where the receiver ends.
      parts[i].merge(std::move(parts[i + 1]));
      next.push_back(std::move(parts[i]));
    }
    if (parts.size() % 2 == 1) {
      // An odd part out moves up unmerged and stays last, so the next level again holds neighbours
      // in order.
      next.push_back(std::move(parts.back()));
    }
    parts = std::move(next);
  }
  // An element of a vector is not moved implicitly on return; without std::move it would be
  // copied.
  return std::move(parts[0]);
}

struct shape {
  const char* name;
  std::size_t slots;
  std::size_t n;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of shape.
// It makes failures show the name instead of raw bytes.
void PrintTo(const shape& s, std::ostream* os) { *os << s.name; }

class RealSums : public ::testing::TestWithParam<shape> {};

TEST_P(RealSums, EveryCutGivesTheDefinedBits) {
  const shape p = GetParam();
  // Seeded from the shape, so a failing case repeats exactly.
  std::mt19937_64 rng(p.n * 31 + p.slots);
  for (const bool specials : {false, true}) {
    const std::vector<double> w = weights(p.n, rng, specials);
    const std::vector<std::uint32_t> slot = slots_of(p.n, p.slots, rng);
    const std::vector<double> want = defined_sums(slot, w, p.slots);
    const std::size_t b = d::real_block_size(p.slots);

    expect_same_bits(finished(part(slot, w, p.slots, 0, p.n)), want, "whole");

    // Cuts: at block edges, one off them, random; 2 to 40 parts; merged
    // left to right, right to left (suffixes first) and as a tree.
    std::vector<std::vector<std::size_t>> cut_sets = {
        {b},
        {b - 1},
        {b + 1},
        {1},
        {p.n - 1},
        {b, 2 * b, 3 * b},
        {b - 1, b, b + 1, 3 * b - 1}};
    for (int t = 0; t < 12; ++t) {
      std::uniform_int_distribution<std::size_t> at(1, p.n - 1);
      // 1, 4, 7 and so on up to 34 cuts. Positions may repeat, and a repeated one makes an empty
      // part, which the merges must accept.
      std::vector<std::size_t> c(static_cast<std::size_t>(1 + t * 3));
      for (std::size_t& x : c) {
        x = at(rng);
      }
      cut_sets.push_back(c);
    }
    for (std::vector<std::size_t> cuts : cut_sets) {
      // With 0 and n added, the parts cover the whole input without gaps.
      cuts.push_back(0);
      cuts.push_back(p.n);
      std::sort(cuts.begin(), cuts.end());
      // The fixed cuts assume several blocks. For 1000 values in blocks of 4096 most of them lie
      // past the end and are dropped, as part() would read beyond the data.
      cuts.erase(std::remove_if(cuts.begin(), cuts.end(),
                                [&](std::size_t x) { return x > p.n; }),
                 cuts.end());
      std::vector<d::real_sums> parts;
      for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        parts.push_back(part(slot, w, p.slots, cuts[i], cuts[i + 1]));
      }
      // Merging consumes its argument, so each order works on its own copy and parts stays whole
      // for the next.
      std::vector<d::real_sums> copy = parts;
      d::real_sums left = parts[0];
      for (std::size_t i = 1; i < parts.size(); ++i) {
        left.merge(std::move(copy[i]));
      }
      expect_same_bits(finished(left), want, "left to right");

      std::vector<d::real_sums> copy2 = parts;
      d::real_sums right = std::move(copy2.back());
      for (std::size_t i = copy2.size() - 1; i > 0; --i) {
        // The accumulated suffix cannot be the receiver, because merge() appends on the right. The
        // left neighbour takes it in and becomes the new suffix.
        d::real_sums l = std::move(copy2[i - 1]);
        l.merge(std::move(right));
        right = std::move(l);
      }
      expect_same_bits(finished(right), want, "right to left");
      expect_same_bits(finished(merge_tree(parts)), want, "tree");
    }
  }
}

// The shapes give 3 complete blocks and a tail of 17, 11 and a tail of 5, exactly 8 with no tail,
// no complete block at all, and 3 of the larger blocks that 5000 slots bring.
INSTANTIATE_TEST_SUITE_P(
    Shapes, RealSums,
    ::testing::Values(shape{"one_slot", 1, std::size_t{3} * 4096 + 17},
                      shape{"few_slots", 5, std::size_t{11} * 4096 + 5},
                      shape{"exact_blocks", 7, std::size_t{8} * 4096},
                      shape{"under_a_block", 3, 1000},
                      shape{"wide_blocks", 5000, std::size_t{3} * 32768 + 100}),
    [](const ::testing::TestParamInfo<shape>& i) { return i.param.name; });

// The values fit four times the slot count rounded up to a power of two, and at least 4096: 1025
// slots need 4100, hence 8192, and 5000 need 20000, hence 32768.
TEST(RealSums, BlockSize) {
  EXPECT_EQ(d::real_block_size(1), 4096U);
  EXPECT_EQ(d::real_block_size(1024), 4096U);
  EXPECT_EQ(d::real_block_size(1025), 8192U);
  EXPECT_EQ(d::real_block_size(5000), 32768U);
}

TEST(RealSums, FillMatchesPairs) {
  std::mt19937_64 rng(7);
  const std::vector<double> b = {-1.0, -0.5, 0.0, 0.5, 1.0};
  // The third argument, 5, is the slot for NaN. The slots run from 0 to 5, which is why the sums
  // below have six.
  const d::edge_slots find(b.data(), b.size(), 5, false);
  const std::size_t n = 3 * 4096 + 9;
  std::normal_distribution<double> g(0.0, 0.7);
  std::vector<double> x(n);
  for (double& v : x) {
    v = g(rng);
  }
  x[5] = nan;
  x[6] = -1.0;
  x[7] = 1.0;
  const std::vector<double> w = weights(n, rng, true);
  std::vector<std::uint32_t> slot(n);
  for (std::size_t i = 0; i < n; ++i) {
    slot[i] = static_cast<std::uint32_t>(find(x[i]));
  }
  // An edge belongs to the slot it closes: -1.0, the first edge, falls in slot 0 and 1.0, the
  // last, in slot 4.
  EXPECT_EQ(slot[5], 5U);
  EXPECT_EQ(slot[6], 0U);
  EXPECT_EQ(slot[7], 4U);
  const std::vector<double> want = defined_sums(slot, w, 6);
  // An empty first partial, a cut inside the first block, one on a block edge and one inside the
  // third block.
  for (const std::size_t cut : {std::size_t{0}, std::size_t{1000},
                                std::size_t{4096}, std::size_t{9000}}) {
    d::real_sums a(6, 0);
    a.fill(x.data(), w.data(), cut, find);
    d::real_sums r(6, cut);
    r.fill(x.data() + cut, w.data() + cut, n - cut, find);
    a.merge(std::move(r));
    expect_same_bits(finished(a), want, "fill");
  }
}

TEST(RealSums, StateRoundTripAndChecks) {
  std::mt19937_64 rng(11);
  const std::size_t n = 5 * 4096 + 100;
  const std::vector<double> w = weights(n, rng, false);
  const std::vector<std::uint32_t> slot = slots_of(n, 4, rng);
  const std::vector<double> want = defined_sums(slot, w, 4);
  for (const std::size_t from : {std::size_t{0}, std::size_t{300},
                                 std::size_t{4096}, std::size_t{4100}}) {
    // An empty range, a single value, 4000 values and all the rest. From 300, the 4000 values
    // cross the block edge at 4096; from 0 they do not reach it.
    for (const std::size_t to : {from, from + 1, from + 4000, n}) {
      const d::real_sums p = part(slot, w, 4, from, to);
      d::real_sums q = d::real_sums::from_state(
          4, p.begin(), p.end(), p.head_slots(), p.head_weights(), p.nodes(),
          p.node_sums(), p.tail());
      // The rebuilt partial is put between the parts before and after it, so it must behave in
      // merges from both sides as well as hold the right numbers.
      d::real_sums whole = part(slot, w, 4, 0, from);
      whole.merge(std::move(q));
      whole.merge(part(slot, w, 4, to, n));
      expect_same_bits(finished(whole), want, "round trip");
    }
  }
  // A valid state to start from; the cases that use its pieces spoil one of them at a time.
  const d::real_sums p = part(slot, w, 4, 300, n);
  const auto rebuild = [&](std::uint64_t begin, std::uint64_t end,
                           std::vector<std::uint32_t> hs,
                           const std::vector<d::real_sums::node>& nodes,
                           std::vector<double> tail) {
    // Weights and node sums are sized to match whatever is passed, so a refusal comes from the
    // altered piece and not from a mismatch made here.
    std::vector<double> hw(hs.size(), 1.0);
    return d::real_sums::from_state(
        4, begin, end, std::move(hs), std::move(hw), nodes,
        std::vector<double>(nodes.size() * 4, 0.0), std::move(tail));
  };
  std::vector<std::uint32_t> hs = p.head_slots();
  hs[0] = 4; // slot out of range
  EXPECT_THROW(rebuild(300, n, hs, p.nodes(), p.tail()), std::invalid_argument);
  hs = p.head_slots();
  hs.pop_back(); // head too short
  EXPECT_THROW(rebuild(300, n, hs, p.nodes(), p.tail()), std::invalid_argument);
  std::vector<d::real_sums::node> nodes = p.nodes();
  nodes.pop_back(); // blocks missing
  EXPECT_THROW(rebuild(300, n, p.head_slots(), nodes, p.tail()),
               std::invalid_argument);
  nodes = p.nodes();
  // A node of 2^70 blocks cannot be counted in 64 bits, and a shift by 70 is undefined, so the
  // level has to be checked before it is used.
  nodes[0].level = 70;
  EXPECT_THROW(rebuild(300, n, p.head_slots(), nodes, p.tail()),
               std::invalid_argument);
  // The tail needs one sum per slot, four here, and gets one.
  EXPECT_THROW(rebuild(300, n, p.head_slots(), p.nodes(), {0.0}),
               std::invalid_argument);
  EXPECT_THROW(rebuild(300, 200, {}, {}, {0, 0, 0, 0}), std::invalid_argument);
  // An end on a block edge leaves no tail: its sums must be +0.0.
  EXPECT_THROW(rebuild(0, 4096, {}, {{0, 0}}, {0.0, 1.0, 0.0, 0.0}),
               std::invalid_argument);
  // The same state with a zero tail is accepted, which shows that the 1.0 above was the reason for
  // the refusal.
  EXPECT_NO_THROW(rebuild(0, 4096, {}, {{0, 0}}, {0.0, 0.0, 0.0, 0.0}));
  // Checks that would wrap: two nodes of 2^63 blocks each in a partial of
  // ten values; a head that starts in the last block of the positions.
  EXPECT_THROW(rebuild(0, 10, {}, {{63, 0}, {63, 1}}, {0, 0, 0, 0}),
               std::invalid_argument);
  EXPECT_THROW(rebuild(0, 10, {}, {{63, 0}}, {0, 0, 0, 0}),
               std::invalid_argument);
  // The largest position. Rounding it up to a block edge gives 2^64, which wraps to 0.
  const std::uint64_t top = ~std::uint64_t{0};
  EXPECT_THROW(rebuild(top, top, {0}, {}, {0, 0, 0, 0}), std::invalid_argument);
  // Five positions, five head entries and every slot in range: the counts agree, and only the
  // block's end past the last position is wrong.
  EXPECT_THROW(rebuild(top - 5, top, {0, 1, 2, 3, 0}, {}, {0, 0, 0, 0}),
               std::invalid_argument);
  // More slots than the state's sums: refused before the slots' sums are
  // allocated (2^31 slots would be 16 GiB).
  EXPECT_THROW(d::real_sums::from_state(std::size_t{1} << 31, 0, 0, {}, {}, {},
                                        {}, {0.0}),
               std::invalid_argument);
}

TEST(RealSums, MergeChecksItsNeighbour) {
  d::real_sums a(3, 0);
  const std::uint32_t s[2] = {0, 1};
  const double w[2] = {1.0, 2.0};
  a.add_pairs(s, w, 2);
  // The receiver ends at 2, so a start at 3 leaves position 2 uncovered.
  d::real_sums gap(3, 3);
  EXPECT_THROW(a.merge(std::move(gap)), std::invalid_argument);
  // Starts in the right place, so the slot count alone is wrong.
  d::real_sums other(4, 2);
  EXPECT_THROW(a.merge(std::move(other)), std::invalid_argument);
  // An empty neighbour is accepted and leaves the end at 2.
  d::real_sums empty(3, 2);
  a.merge(std::move(empty));
  EXPECT_EQ(a.end(), 2U);
  EXPECT_THROW(d::real_sums(0, 0), std::invalid_argument);
}

TEST(RealSums, EmptySlotsStayPositiveZero) {
  d::real_sums a(3, 0);
  const std::uint32_t s[3] = {1, 1, 2};
  const double w[3] = {-0.0, -0.0, 1.5};
  a.add_pairs(s, w, 3);
  const std::vector<double> out = finished(a);
  EXPECT_EQ(bits(out[0]), bits(0.0));
  // Both weights are -0.0, but the sum starts from +0.0 and +0.0 + -0.0 is +0.0. Starting from the
  // first weight would give -0.0.
  EXPECT_EQ(bits(out[1]), bits(0.0));
  EXPECT_EQ(out[2], 1.5);
}

// The slot finder equals the reference search, with its NaN slot and the
// closed first edge, on layouts where the guess must be corrected.
TEST(EdgeSlots, MatchesTheSearch) {
  // Widths that are infinite or overflow, repeated edges, two zeros that compare equal, subnormal
  // steps and very uneven spacing: layouts where a position computed from the width says little
  // about the slot.
  const std::vector<std::vector<double>> layouts = {
      {0, 1},
      {0, 0.1, 0.2, 0.30000000000000004, 0.4},
      {-inf, -1, 0, 1, inf},
      {-inf, 0, 1, 2},
      {-0.0, 0.0, tiny, 2 * tiny},
      {-DBL_MAX, 0, DBL_MAX},
      {1, 1, 1, 2, 3},
      {0, 1e-300, 1, 2, 1e300}};
  for (const std::vector<double>& b : layouts) {
    std::vector<double> xs = {nan, inf, -inf, 0.0, -0.0, tiny, -tiny};
    for (double e : b) {
      xs.push_back(e);
      xs.push_back(std::nextafter(e, inf));
      xs.push_back(std::nextafter(e, -inf));
    }
    for (int i = 0; i <= 1000; ++i) {
      // Evenly spaced over a finite width. When the width is infinite this yields NaN or infinity,
      // and the edges and their neighbours do the work.
      xs.push_back(b.front() + (b.back() - b.front()) * i / 1000.0);
    }
    for (const bool first_closed : {false, true}) {
      const d::edge_slots find(b.data(), b.size(), b.size() + 1, first_closed);
      for (double x : xs) {
        std::size_t want = std::isnan(x)
                               ? b.size() + 1
                               : d::plain_search(b.data(), b.size(), x);
        // A closed first edge moves x == b[0] from slot 0 into slot 1. As == ignores the sign of
        // zero, 0.0 moves too when the first edge is -0.0.
        if (first_closed && want == 0 && x == b[0]) {
          want = 1;
        }
        EXPECT_EQ(find(x), want) << "x=" << x << " first=" << b[0];
      }
      std::vector<std::uint32_t> batch(xs.size());
      find.slots(xs.data(), xs.size(), batch.data());
      for (std::size_t i = 0; i < xs.size(); ++i) {
        // The batch form is held to the single-value form, which the loop above has compared with
        // the search.
        EXPECT_EQ(batch[i], find(xs[i])) << "batch, x=" << xs[i];
      }
    }
  }
}

} // namespace
