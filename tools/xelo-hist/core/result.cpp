// The steps between reading and writing (result.h).
#include "result.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <utility>

namespace xelo {
namespace hist {

xelo::dense1D<double, 8> to_dense(const std::vector<double>& v) {
  xelo::dense1D<double, 8> d;
  d.resize(v.size());
  std::copy(v.begin(), v.end(), d.begin());
  return d;
}

std::string input_name(const std::string& path) {
  return path == "-" ? "<stdin>" : path;
}

namespace {

// The real-weighted part of a chunk: its values kept (a fitted layout) or
// summed on the layout of s.real, its NaN and missing weights summed.
void take_real(chunk_result& c, bool keep, sample& s) {
  if (!c.real.any()) {
    return;
  }
  s.real = true;
  s.real_moments = s.real_moments || !c.real.x.empty();
  s.real_finite += static_cast<std::size_t>(
      std::count_if(c.real.x.begin(), c.real.x.end(),
                    [](double x) { return std::isfinite(x); }));
  s.real_sums->add_nan(c.real.nan);
  s.real_sums->add_missing(c.real.missing);
  if (keep) {
    s.real_x.push_back(std::move(c.real.x));
    s.real_w.push_back(std::move(c.real.w));
  } else {
    s.real_sums->add(c.real.x, c.real.w);
  }
}

} // namespace

void start_sample(sample& s, bool keep, const std::vector<double>& real_edges) {
  s.real = false;
  s.real_sums =
      std::make_unique<real_counts>(keep ? std::vector<double>() : real_edges);
}

void add_chunk(chunk_result& c, bool keep, bool weighted, sample& s) {
  s.summary.add(c);
  // The moments first: take_real moves the real part away.
  s.real_moments = s.real_moments || !c.real.x.empty();
  if (s.real_moments) {
    // In input order, value by value, once a real weight is in.
    if (!c.real.x.empty() && c.real.all_x.empty()) {
      s.spread.add_real(c.real.x.data(), c.real.x.size(), c.real.w.data());
    } else if (c.real.all_x.empty()) {
      c.real.all_w.assign(c.weights.begin(), c.weights.end());
      s.spread.add_real(c.values.data(), c.values.size(), c.real.all_w.data());
    } else {
      s.spread.add_real(c.real.all_x.data(), c.real.all_x.size(),
                        c.real.all_w.data());
    }
  } else {
    s.spread.add(c.values.data(), c.values.size(),
                 weighted ? c.weights.data() : nullptr,
                 c.finite_count == c.values.size());
  }
  take_real(c, keep, s);
  if (keep) {
    s.values.push_back(std::move(c.kept));
    if (weighted) {
      s.weights.push_back(c.weights);
    }
  }
}

bool no_values(const sample& s) {
  return s.summary.values == 0 && s.summary.nan_weight == 0 &&
         s.summary.weight == s.summary.missing_weight && !s.real;
}

namespace {

// Calls f(x) for every kept value, the real-weighted ones included.
template <class F> void each_kept(const sample& s, const F& f) {
  for (const auto& chunk : s.values) {
    for (const double x : chunk) {
      f(x);
    }
  }
  for (const auto& chunk : s.real_x) {
    for (const double x : chunk) {
      f(x);
    }
  }
}

// The smallest value above 0 in the kept sample (+inf when there is none),
// and how many values are above 0.
double positive_min(const sample& s, std::size_t& count) {
  double m = std::numeric_limits<double>::infinity();
  count = 0;
  each_kept(s, [&](double x) {
    if (x > 0) {
      m = std::min(m, x);
      ++count;
    }
  });
  return m;
}

// --log without --bins: the automatic count on the logarithms of the
// positive finite values.
std::size_t auto_log_bins(const sample& s, double pmin, double max) {
  std::vector<double> logs;
  each_kept(s, [&](double x) {
    if (x > 0 && x <= max) {
      logs.push_back(std::log(x));
    }
  });
  if (logs.size() < 2) {
    return 1;
  }
  const double q1 = linear_percentile(logs, 0.25);
  const double q3 = linear_percentile(logs, 0.75);
  return auto_bin_count(logs.size(), std::log(pmin), std::log(max), q1, q3);
}

} // namespace

layout fitted_layout(const tool_options& o, const sample& s, unsigned threads,
                     const rule_inputs* given) {
  const input_summary& sum = s.summary;
  const bool left = o.closed == closed_end::left;
  if (o.edges) {
    layout l{*o.edges, false, o.closed};
    std::sort(l.edges.begin(), l.edges.end());
    return l;
  }
  if (o.range) {
    layout l =
        o.bins ? *range_layout(*o.bins, o.range->lo, o.range->hi)
               : *range_width_layout(*o.bin_width, o.range->lo, o.range->hi);
    l.closed = o.closed;
    return l;
  }
  const auto rule = [&](const layout& l) { return left ? closed_left(l) : l; };
  if (o.log) {
    std::size_t count = 0;
    const double pmin = positive_min(s, count);
    const double max = sum.finite_max;
    const std::size_t n =
        o.bins ? *o.bins : (count == 0 ? 1 : auto_log_bins(s, pmin, max));
    return rule(log_layout(n, pmin, max));
  }
  if (o.bin_width) {
    const std::optional<layout> l =
        width_layout(*o.bin_width, sum.finite_min, sum.finite_max);
    if (!l) {
      throw input_error(
          "--bin-width " + shortest(*o.bin_width) + ": the data's range " +
          shortest(sum.finite_min) + " to " + shortest(sum.finite_max) +
          " needs more than " + std::to_string(max_bins) +
          " bins of that width, or edges finer than its values can hold");
    }
    return rule(*l);
  }
  if (o.bins) {
    return uniform_layout(*o.bins, sum.finite_min, sum.finite_max, o.closed);
  }
  double q1 = 0;
  double q3 = 0;
  const std::size_t finite = sum.finite_count + s.real_finite;
  if (given != nullptr) {
    q1 = given->q1;
    q3 = given->q3;
  } else if (finite > 0 && s.real_x.empty()) {
    estimate_quartiles(s.values, finite, sum.finite_min, sum.finite_max, q1, q3,
                       threads);
  } else if (finite > 0) {
    // The real-weighted values too: the rule looks at every value.
    std::vector<xelo::dense1D<double, 8>> all(s.values.begin(), s.values.end());
    for (const auto& chunk : s.real_x) {
      all.push_back(to_dense(chunk));
    }
    estimate_quartiles(all, finite, sum.finite_min, sum.finite_max, q1, q3,
                       threads);
  }
  // Steps below 1 are possible only for a range below 100 (at most
  // max_auto_bins bins): only then is it worth a look at every value.
  const bool whole =
      finite > 0 && sum.finite_max - sum.finite_min < 100 &&
      sum.finite_min == std::floor(sum.finite_min) &&
      sum.finite_max == std::floor(sum.finite_max) &&
      (given != nullptr ? given->whole : all_whole(s.values)) &&
      std::all_of(s.real_x.begin(), s.real_x.end(), [](const auto& chunk) {
        return std::all_of(chunk.begin(), chunk.end(), [](double x) {
          return !std::isfinite(x) || x == std::floor(x);
        });
      });
  layout a = auto_layout(finite, sum.finite_min, sum.finite_max, q1, q3, whole,
                         o.closed);
  if ((s.time == time_kind::instant || s.time == time_kind::time_of_day) &&
      a.edges.size() >= 2) {
    const double raw = a.edges[1] - a.edges[0];
    // Instants past a day's step: calendar units (weeks, months, years),
    // which are not all as wide in seconds.
    std::vector<double> calendar =
        s.time == time_kind::instant
            ? calendar_edges(raw, sum.finite_min, sum.finite_max, max_bins + 1)
            : std::vector<double>();
    if (!calendar.empty()) {
      layout c;
      c.edges = std::move(calendar);
      c.edges[0] =
          std::nextafter(c.edges[0], -std::numeric_limits<double>::infinity());
      c.first_closed = true;
      return rule(c);
    }
    // Dates and times: the step rounded up to one of time (a minute, an
    // hour, a day), the edges at its multiples (days at midnight UTC).
    const double step = time_step(raw);
    const std::optional<layout> t =
        width_layout(step, sum.finite_min, sum.finite_max);
    if (t) {
      return rule(*t);
    }
  }
  return a;
}

void fill_sample(const std::vector<double>& edges,
                 const std::vector<double>& real_edges, sample& s,
                 unsigned threads) {
  const xelo::misc::histogram h(to_dense(edges));
  s.counted = count_chunks(h, s.values, s.weights, threads);
  if (s.real) {
    s.real_values = std::make_unique<real_counts>(real_edges);
    for (std::size_t i = 0; i < s.real_x.size(); ++i) {
      s.real_values->add(s.real_x[i], s.real_w[i]);
    }
  }
}

namespace {

// The real sums: the whole-number weights' exact counts (below 2^53, exact
// in a double) plus the sums of the other weights, each added once.
void real_result(const bin_counts& c, const sample& s,
                 const std::vector<double>& percents, result& r) {
  std::vector<double> bins;
  double below = 0;
  double above = 0;
  double nan = 0;
  double missing = 0;
  s.real_sums->sums(bins, below, above, nan, missing);
  if (s.real_values) {
    double unused_nan = 0;
    double unused_missing = 0;
    s.real_values->sums(bins, below, above, unused_nan, unused_missing);
  }
  if (r.closed_left && !r.edges.empty() &&
      r.edges.front() == -std::numeric_limits<double>::infinity() &&
      !bins.empty()) {
    // As left_counts: -inf on a first edge of -inf is in bin 0.
    bins.front() = bins.front() + below;
    below = 0;
  }
  r.real = true;
  r.real_counts.resize(c.counts.size());
  for (std::size_t i = 0; i < c.counts.size(); ++i) {
    r.real_counts[i] =
        static_cast<double>(c.counts[i]) + (i < bins.size() ? bins[i] : 0.0);
  }
  r.real_below = static_cast<double>(c.below) + below;
  r.real_above = static_cast<double>(c.above) + above;
  r.real_nan = static_cast<double>(s.summary.nan_weight) + nan;
  r.real_missing = static_cast<double>(s.summary.missing_weight) + missing;
  // Left to right: below, the bins, above; then NaN and missing.
  double count = r.real_below;
  for (const double x : r.real_counts) {
    count = count + x;
  }
  count = count + r.real_above;
  r.real_count = count;
  r.real_total = (count + r.real_nan) + r.real_missing;
  r.mean = s.spread.mean();
  r.has_numbers = true;
  r.has_finite = r.has_finite || s.real_finite > 0;
  // From the kept sample, weighted as numpy's inverted CDF; a weight below
  // 0, infinite or NaN leaves no distribution to take a rank in, nor does a
  // sample that was not kept (explicit edges without --stats).
  r.percentiles.reset();
  if (!s.real_x.empty() || !s.values.empty()) {
    std::vector<std::pair<double, double>> pairs;
    for (std::size_t k = 0; k < s.values.size(); ++k) {
      for (std::size_t i = 0; i < s.values[k].size(); ++i) {
        pairs.emplace_back(s.values[k][i],
                           static_cast<double>(s.weights[k][i]));
      }
    }
    for (std::size_t k = 0; k < s.real_x.size(); ++k) {
      for (std::size_t i = 0; i < s.real_x[k].size(); ++i) {
        pairs.emplace_back(s.real_x[k][i], s.real_w[k][i]);
      }
    }
    r.percentiles = real_weighted_percentiles(pairs, percents);
    r.method = percentile_method::inverted_cdf;
  }
  r.weights = "real";
}

} // namespace

result make_result(const tool_options& o, const bin_counts& c, const sample& s,
                   const layout& l, bool kept) {
  const input_summary& sum = s.summary;
  result r;
  std::vector<double> percents;
  r.percentile_names.clear();
  for (const percent_spec& p : o.percentiles) {
    percents.push_back(p.q);
    r.percentile_names.push_back(p.text);
  }
  r.density = o.density;
  r.cumulative = o.cumulative;
  r.closed_left = o.closed == closed_end::left;
  // Under the left rule the histogram counted on edges moved below the
  // bins' own; the output shows the bins' own.
  bin_counts shown = c;
  if (r.closed_left) {
    shown.edges = l.edges;
    left_counts(l.edges, shown);
  }
  r.edges = shown.edges;
  r.first_closed = l.first_closed || (r.closed_left && !r.edges.empty());
  if (l.first_closed) {
    // The bin holds exactly the values from the double above its edge.
    // (+ 0.0: a first edge of 0 reads 0, not -0.)
    r.edges[0] =
        std::nextafter(r.edges[0], std::numeric_limits<double>::infinity()) +
        0.0;
  }
  r.counts = shown.counts;
  r.below = shown.below;
  r.above = shown.above;
  r.nan = sum.nan_weight;
  r.missing = sum.missing_weight;
  r.total = sum.weight;
  r.count = sum.weight - sum.nan_weight - sum.missing_weight;
  r.has_numbers = sum.values > 0;
  r.min = sum.min;
  r.max = sum.max;
  r.has_finite = sum.finite_count > 0;
  r.finite_min = sum.finite_min;
  r.finite_max = sum.finite_max;
  r.mean = c.mean;
  r.std_dev = s.spread.std_dev();
  // By the options, not by what was read: the same in every mode, and an
  // empty weighted input (which holds no weights) says the weighted one.
  const bool weighted = o.parse.weight_column != 0 || !o.names.weight.empty();
  const bool exact = !explicit_layout(o) || o.stats;
  r.method = !exact     ? percentile_method::within_bins
             : weighted ? percentile_method::inverted_cdf
                        : percentile_method::linear;
  if (r.edges.empty()) {
    // No values: no percentiles.
  } else if (kept) {
    const bin_counts& p = s.finer.edges.empty() ? c : s.finer;
    r.percentiles = exact_percentiles(s.values, s.weights, p.edges, p.counts,
                                      p.below, p.above, percents);
  } else {
    r.percentiles =
        estimated_percentiles(r.edges, r.counts, r.below, r.above, percents);
    // A bin's values lie within the data's range: no estimate beyond it.
    if (r.percentiles && r.has_finite) {
      for (percentile& p : *r.percentiles) {
        if (p.outside == 0) {
          p.value = std::min(std::max(p.value, sum.min), sum.max);
        }
      }
    }
  }
  if (o.log) {
    // Every number at or below 0 counts below the first edge, and only those.
    r.nonpositive = r.below;
  }
  r.log_x = o.log;
  r.log_y = o.log_y;
  // The column's name, from --column NAME or the header, names the chart
  // and its value axis; without one, the inputs name it.
  const std::string column =
      !o.names.value.empty() ? o.names.value : s.value_name;
  if (o.title_given) {
    r.title = o.title;
  } else if (!column.empty()) {
    r.title = "Histogram of " + column;
  } else {
    // A process substitution's /dev/fd/63 says nothing: left out.
    std::string names;
    for (const std::string& path : o.files) {
      if (path.rfind("/dev/fd/", 0) == 0 ||
          path.rfind("/proc/self/fd/", 0) == 0) {
        continue;
      }
      names += (names.empty() ? "" : ", ") +
               (path == "-" ? input_name(path)
                            : std::filesystem::path(path).filename().string());
    }
    r.title = names.empty() ? "Histogram" : "Histogram of " + names;
  }
  r.xlabel = o.xlabel_given    ? o.xlabel
             : !column.empty() ? column
                               : std::string("value");
  r.ylabel = o.ylabel_given ? o.ylabel : bar_quantity(r);
  r.time = s.time;
  r.weights = o.parse.weight_column != 0 || !o.names.weight.empty() ? "integer"
                                                                    : "none";
  r.naive = sum.naive;
  r.unit = o.unit;
  if (s.real) {
    real_result(shown, s, percents, r);
  }
  return r;
}

// The result of an input without a number: no bins, only the NaN and
// missing counts.
result empty_result(const tool_options& o, const sample& s) {
  const bin_counts none;
  return make_result(o, none, s, layout{}, false);
}

} // namespace hist
} // namespace xelo
