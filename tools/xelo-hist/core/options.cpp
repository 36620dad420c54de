#include "options.h"

#include "help_text.h"
#include "layout.h"

#include <xelo/misc/version.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>

#if defined(__unix__) || defined(__APPLE__)
#include <langinfo.h>
#define XELO_HIST_LANGINFO 1
#else
#define XELO_HIST_LANGINFO 0
#endif

namespace xelo {
namespace hist {

namespace {

// An unsigned integer from the whole of text, at most max.
std::optional<std::uint64_t> parse_unsigned(std::string_view text,
                                            std::uint64_t max) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty() || value > max) {
    return std::nullopt;
  }
  return value;
}

bool all_digits(const std::string& v) {
  return !v.empty() && std::all_of(v.begin(), v.end(),
                                   [](char c) { return c >= '0' && c <= '9'; });
}

// A field by number (only digits) or by the header's name for it (`named`
// receives the name, and the number stays 0).
std::size_t column_number(const std::string& name, const std::string& v,
                          std::string& named) {
  if (!all_digits(v)) {
    if (v.empty()) {
      throw usage_error(name + " needs a field number or a column name");
    }
    named = v;
    return 0;
  }
  const auto n = parse_unsigned(v, 1000000);
  if (!n || *n == 0) {
    throw usage_error(name + " " + quote_bytes(v) +
                      ": the field number must be a whole number from 1 to "
                      "1000000");
  }
  return static_cast<std::size_t>(*n);
}

// A comma-separated list of missing-value tokens, each trimmed of blanks.
std::vector<std::string> parse_tokens(const std::string& v) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= v.size()) {
    const std::size_t comma = std::min(v.find(',', start), v.size());
    std::string item = v.substr(start, comma - start);
    const auto b = item.find_first_not_of(" \t");
    const auto e = item.find_last_not_of(" \t");
    item = b == std::string::npos ? std::string() : item.substr(b, e - b + 1);
    if (!item.empty()) {
      out.push_back(item);
    }
    start = comma + 1;
  }
  return out;
}

std::string shortest_text(double x) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

std::vector<double> parse_edges(const std::string& v) {
  std::vector<double> edges;
  std::size_t start = 0;
  while (start <= v.size()) {
    const std::size_t comma = std::min(v.find(',', start), v.size());
    std::string_view item = std::string_view(v).substr(start, comma - start);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) {
      item.remove_prefix(1);
    }
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) {
      item.remove_suffix(1);
    }
    double x = 0;
    const char* why = nullptr;
    if (!parse_value(item, x, why)) {
      throw usage_error("--edges " + quote_bytes(v) + ": " + quote_bytes(item) +
                        " " + why);
    }
    if (std::isnan(x)) {
      throw usage_error("--edges " + quote_bytes(v) + ": " + quote_bytes(item) +
                        " is NaN, which cannot be an edge");
    }
    edges.push_back(x);
    start = comma + 1;
  }
  if (edges.size() < 2) {
    throw usage_error("--edges " + quote_bytes(v) +
                      ": at least two edges are needed");
  }
  std::vector<double> sorted = edges;
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i] == sorted[i - 1]) {
      throw usage_error("--edges " + quote_bytes(v) + ": the edge " +
                        quote_bytes(shortest_text(sorted[i])) +
                        " is given twice, which would make a bin of width 0");
    }
  }
  if (edges.size() - 1 > max_bins) {
    throw usage_error("--edges: at most " + std::to_string(max_bins) + " bins");
  }
  return edges;
}

value_range parse_range(const std::string& v) {
  const std::size_t colon = v.find(':');
  const auto bad = [&](const std::string& why) {
    return usage_error("--range " + quote_bytes(v) + ": " + why);
  };
  if (colon == std::string::npos) {
    throw bad("the range must read LO:HI");
  }
  value_range r;
  double* const ends[] = {&r.lo, &r.hi};
  const std::string_view parts[] = {std::string_view(v).substr(0, colon),
                                    std::string_view(v).substr(colon + 1)};
  for (int i = 0; i < 2; ++i) {
    const char* why = nullptr;
    if (!parse_value(parts[i], *ends[i], why)) {
      throw bad(quote_bytes(parts[i]) + " " + why);
    }
    if (!std::isfinite(*ends[i])) {
      throw bad(quote_bytes(parts[i]) + " is not a finite number");
    }
  }
  if (!(r.lo < r.hi)) {
    throw bad("LO must be below HI");
  }
  return r;
}

double parse_bin_width(const std::string& v) {
  double w = 0;
  const char* why = nullptr;
  if (!parse_value(v, w, why) || !std::isfinite(w) || !(w > 0)) {
    throw usage_error("--bin-width " + quote_bytes(v) +
                      ": the width must be a finite number above 0");
  }
  return w;
}

// --percentiles: a comma-separated list of percents from 0 to 100, each a
// plain decimal (50, 99.9) so that its written form names it; none twice.
std::vector<percent_spec> parse_percentiles(const std::string& v) {
  const auto bad = [&](const std::string& why) {
    return usage_error("--percentiles " + quote_bytes(v) + ": " + why);
  };
  std::vector<percent_spec> out;
  std::size_t start = 0;
  while (start <= v.size()) {
    const std::size_t comma = std::min(v.find(',', start), v.size());
    std::string item = v.substr(start, comma - start);
    const auto b = item.find_first_not_of(" \t");
    const auto e = item.find_last_not_of(" \t");
    item = b == std::string::npos ? std::string() : item.substr(b, e - b + 1);
    const std::size_t dot = item.find('.');
    const std::string whole = item.substr(0, dot);
    const std::string frac =
        dot == std::string::npos ? std::string("0") : item.substr(dot + 1);
    if (!all_digits(whole) || !all_digits(frac) || frac.size() > 6) {
      throw bad(quote_bytes(item) +
                " is not a percent such as 50 or 99.9 (at most six decimals)");
    }
    double q = 0;
    const char* why = nullptr;
    if (!parse_value(item, q, why) || !(q <= 100)) {
      throw bad(quote_bytes(item) + " is not from 0 to 100");
    }
    for (const percent_spec& p : out) {
      if (p.q == q) {
        throw bad(quote_bytes(item) + " is asked for twice");
      }
    }
    out.push_back({q, item});
    start = comma + 1;
  }
  return out;
}

std::size_t edit_distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) {
    row[j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                         diagonal + (a[i - 1] == b[j - 1] ? 0U : 1U)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

} // namespace

std::vector<percent_spec> default_percentiles() {
  return {{50, "50"}, {90, "90"}, {99, "99"}};
}

std::string nearest_option(const std::string& word) {
  static const char* const names[] = {
      "--help",       "--help-all",    "--version",       "--bins",
      "--edges",      "--weights",     "--weight-column", "--column",
      "--delimiter",  "--header",      "--csv",           "--comment",
      "--na",         "--skip-bad",    "--ascii",         "--width",
      "--format",     "--svg",         "--range",         "--bin-width",
      "--log",        "--closed",      "--stats",         "--density",
      "--cumulative", "--percentiles", "--title",         "--xlabel",
      "--ylabel",     "--log-y",       "--decimal",       "--thousands",
      "--time",       "--unit",        "--no-header",     "--column-name",
      "--quiet"};
  const std::string w = word.substr(0, word.find('='));
  if (w.size() < 3 || w.compare(0, 2, "--") != 0) {
    return "";
  }
  // A unique prefix first (--col), then the nearest by edits, at most two
  // and a third of the word's letters (one for a short word).
  std::string prefixed;
  int prefixes = 0;
  // (--col: --column, whose name every other match starts with.)
  for (const char* n : names) {
    const std::string name = n;
    if (name.compare(0, w.size(), w) != 0) {
      continue;
    }
    if (prefixes == 0) {
      prefixed = name;
      prefixes = 1;
    } else if (name.compare(0, prefixed.size(), prefixed) == 0) {
      continue; // --column-name after --column
    } else if (prefixed.compare(0, name.size(), name) == 0) {
      prefixed = name;
    } else {
      ++prefixes;
    }
  }
  if (prefixes == 1) {
    return prefixed;
  }
  std::string best;
  std::size_t best_d = 3;
  const std::size_t allowed = std::max<std::size_t>(1, (w.size() - 2) / 3);
  for (const char* n : names) {
    const std::size_t d = edit_distance(w, n);
    if (d < best_d && d <= allowed) {
      best_d = d;
      best = n;
    }
  }
  return best;
}

bool takes_empty_value(const std::string& option) {
  return option == "--title" || option == "--xlabel" || option == "--ylabel" ||
         option == "--na";
}

std::vector<std::string> output_files(const tool_options& o) {
  std::vector<std::string> out;
  if (!o.svg.empty() && o.svg != "-") {
    out.push_back(o.svg);
  }
  return out;
}

bool explicit_layout(const tool_options& o) {
  return o.edges.has_value() || o.range.has_value();
}

const std::string& help_text() {
  static const std::string text = xelo_hist_help_text;
  return text;
}

const std::string& help_all_text() {
  static const std::string text = xelo_hist_help_all_text;
  return text;
}

std::string version_text() {
  return std::string("xelo-hist ") + misc::version() + "\n";
}

bool locale_is_utf8() {
#if XELO_HIST_LANGINFO
  if (std::setlocale(LC_CTYPE, "") == nullptr) {
    return false;
  }
  const char* cs = nl_langinfo(CODESET);
  if (cs == nullptr) {
    return false;
  }
  std::string s(cs);
  std::transform(s.begin(), s.end(), s.begin(), [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return s == "utf-8" || s == "utf8";
#else
  return false;
#endif
}

tool_options parse_command_line(int argc, const char* const* argv) {
  tool_options o;
  CLI::App app{"xelo-hist"};
  app.set_help_flag();
  app.allow_extras(true);
  std::string bins;
  std::string edges;
  std::string width;
  std::string column;
  std::string weight_column;
  std::string delimiter;
  std::string format;
  std::string comment;
  std::string na;
  std::string range;
  std::string bin_width;
  std::string percentiles;
  std::string closed;
  std::vector<std::string> files;
  // Every option takes one value and may be given once; a flag may be given
  // once too.
  const auto single = [](CLI::Option* opt) {
    opt->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    opt->allow_extra_args(false);
    return opt;
  };
  CLI::Option* o_help = app.add_flag("-h,--help");
  CLI::Option* o_help_all = app.add_flag("--help-all");
  CLI::Option* o_version = app.add_flag("--version");
  CLI::Option* o_bins = single(app.add_option("-b,--bins", bins));
  CLI::Option* o_edges = single(app.add_option("-e,--edges", edges));
  CLI::Option* o_weights = app.add_flag("--weights");
  CLI::Option* o_wcol =
      single(app.add_option("--weight-column", weight_column));
  CLI::Option* o_col = single(app.add_option("-c,--column", column));
  CLI::Option* o_delim = single(app.add_option("--delimiter", delimiter));
  CLI::Option* o_header = app.add_flag("--header");
  CLI::Option* o_no_header = app.add_flag("--no-header");
  std::string column_name;
  CLI::Option* o_col_name =
      single(app.add_option("--column-name", column_name));
  CLI::Option* o_quiet = app.add_flag("--quiet");
  CLI::Option* o_csv = app.add_flag("--csv");
  CLI::Option* o_comment = single(app.add_option("--comment", comment));
  CLI::Option* o_na = single(app.add_option("--na", na));
  CLI::Option* o_skip_bad = app.add_flag("--skip-bad");
  CLI::Option* o_ascii = app.add_flag("--ascii");
  CLI::Option* o_width = single(app.add_option("--width", width));
  CLI::Option* o_format = single(app.add_option("-f,--format", format));
  CLI::Option* o_svg = single(app.add_option("--svg", o.svg));
  CLI::Option* o_range = single(app.add_option("-r,--range", range));
  CLI::Option* o_bin_width = single(app.add_option("--bin-width", bin_width));
  CLI::Option* o_log = app.add_flag("--log");
  CLI::Option* o_closed = single(app.add_option("--closed", closed));
  CLI::Option* o_stats = app.add_flag("--stats");
  CLI::Option* o_density = app.add_flag("--density");
  CLI::Option* o_cumulative = app.add_flag("--cumulative");
  CLI::Option* o_percentiles =
      single(app.add_option("--percentiles", percentiles));
  CLI::Option* o_title = single(app.add_option("--title", o.title));
  CLI::Option* o_xlabel = single(app.add_option("--xlabel", o.xlabel));
  CLI::Option* o_ylabel = single(app.add_option("--ylabel", o.ylabel));
  CLI::Option* o_log_y = app.add_flag("--log-y");
  std::string decimal;
  std::string thousands;
  std::string unit;
  CLI::Option* o_decimal = single(app.add_option("--decimal", decimal));
  CLI::Option* o_thousands = single(app.add_option("--thousands", thousands));
  CLI::Option* o_time = app.add_flag("--time");
  CLI::Option* o_unit = single(app.add_option("--unit", unit));
  app.add_option("file", files);
  // "--title=" is the empty title; left to CLI11, an empty value after '='
  // would take the next argument instead (a file, another option).
  std::vector<std::string> words(argv, argv + argc);
  std::vector<const char*> args;
  for (std::size_t i = 1; i < words.size() && words[i] != "--"; ++i) {
    const std::string& w = words[i];
    if (w.size() < 4 || w.compare(0, 2, "--") != 0 || w.back() != '=') {
      continue;
    }
    const std::string opt = w.substr(0, w.size() - 1);
    const CLI::Option* known = app.get_option_no_throw(opt);
    if (known == nullptr || known->get_type_size() == 0) {
      continue; // an unknown option or a flag: told below
    }
    if (!takes_empty_value(opt)) {
      throw usage_error(opt + "= needs a value (see --help)" +
                        (opt == "--comment"
                             ? std::string("; --comment '' turns comments off")
                             : std::string()));
    }
    words[i] = opt;
    words.insert(words.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                 std::string());
    ++i;
  }
  args.reserve(words.size());
  for (const std::string& w : words) {
    args.push_back(w.c_str());
  }
  try {
    app.parse(static_cast<int>(args.size()), args.data());
  } catch (const CLI::ArgumentMismatch& e) {
    // CLI11 says "--bins: 1 required TEXT missing".
    const std::string what = e.what();
    const std::size_t colon = what.find(':');
    if (colon == std::string::npos || what.compare(0, 1, "-") != 0) {
      throw usage_error(what + " (see --help)");
    }
    throw usage_error(what.substr(0, colon) + " needs a value (see --help)");
  } catch (const CLI::ParseError& e) {
    std::string what = e.what();
    throw usage_error(what + " (see --help)");
  }
  for (const CLI::Option* opt : app.get_options()) {
    if (opt->get_name() != "file" && opt->count() > 1) {
      throw usage_error(opt->get_name() + " is given more than once");
    }
  }
  bool only_files = false;
  for (const std::string& extra : app.remaining()) {
    if (!only_files && extra == "--") {
      only_files = true;
      continue;
    }
    if (!only_files && extra.size() > 1 && extra.front() == '-') {
      const std::string near = nearest_option(extra);
      throw usage_error("unknown option " + quote_bytes(extra) +
                        (near.empty() ? std::string(" (see --help)")
                                      : "; did you mean " + near + "?"));
    }
    files.push_back(extra);
  }
  if (!files.empty()) {
    o.files = files;
  }
  o.help = o_help->count() != 0;
  o.help_all = o_help_all->count() != 0;
  o.title_given = o_title->count() != 0;
  o.xlabel_given = o_xlabel->count() != 0;
  o.ylabel_given = o_ylabel->count() != 0;
  o.version = o_version->count() != 0;
  if (o.help || o.help_all || o.version) {
    return o;
  }
  // Every problem of the command line is told at once, one a line: a bad
  // value, then each pair of options that cannot go together.
  std::vector<std::string> problems;
  const auto check = [&](const auto& step) {
    try {
      step();
    } catch (const usage_error& e) {
      problems.emplace_back(e.what());
    }
  };
  const auto conflict = [&](const std::string& a, const std::string& b) {
    problems.push_back(a + " and " + b + " cannot be used together");
  };
  check([&] {
    if (o_bins->count() != 0) {
      const auto n = parse_unsigned(bins, max_bins);
      if (!n || *n == 0) {
        throw usage_error("--bins " + quote_bytes(bins) +
                          ": the bin count must be a whole number from 1 to " +
                          std::to_string(max_bins));
      }
      o.bins = static_cast<std::size_t>(*n);
    }
  });
  check([&] {
    if (o_edges->count() != 0) {
      o.edges = parse_edges(edges);
    }
  });
  check([&] {
    if (o_range->count() != 0) {
      o.range = parse_range(range);
    }
  });
  check([&] {
    if (o_bin_width->count() != 0) {
      o.bin_width = parse_bin_width(bin_width);
    }
  });
  o.log = o_log->count() != 0;
  // The conflicts are judged on the options given, whatever their values.
  const bool has_bins = o_bins->count() != 0;
  const bool has_edges = o_edges->count() != 0;
  const bool has_range = o_range->count() != 0;
  const bool has_width = o_bin_width->count() != 0;
  if (has_bins && has_edges) {
    conflict("--bins", "--edges");
  }
  if (has_range && has_edges) {
    conflict("--range", "--edges");
  }
  if (has_width && has_bins) {
    conflict("--bin-width", "--bins");
  }
  if (has_width && has_edges) {
    conflict("--bin-width", "--edges");
  }
  if (o.log && has_edges) {
    conflict("--log", "--edges");
  }
  if (o.log && has_range) {
    conflict("--log", "--range");
  }
  if (o.log && has_width) {
    conflict("--log", "--bin-width");
  }
  if (has_range && !has_bins && !has_width && !has_edges) {
    problems.emplace_back("--range needs --bins N or --bin-width W");
  }
  if (o.range && o.bin_width &&
      !range_width_layout(*o.bin_width, o.range->lo, o.range->hi)) {
    problems.push_back("--range " + quote_bytes(range) + " --bin-width " +
                       quote_bytes(bin_width) + ": more than " +
                       std::to_string(max_bins) + " bins");
  }
  if (o.range && o.bins && !range_layout(*o.bins, o.range->lo, o.range->hi)) {
    problems.push_back("--range " + quote_bytes(range) + ": too narrow for " +
                       std::to_string(*o.bins) + " bins");
  }
  check([&] {
    if (o_closed->count() != 0) {
      if (closed == "left") {
        o.closed = closed_end::left;
      } else if (closed != "right") {
        throw usage_error("--closed " + quote_bytes(closed) +
                          ": the closed end must be left ([a, b), as numpy's "
                          "bins) or right ((a, b], the default)");
      }
    }
  });
  o.stats = o_stats->count() != 0;
  o.log_y = o_log_y->count() != 0;
  o.density = o_density->count() != 0;
  o.cumulative = o_cumulative->count() != 0;
  check([&] {
    if (o_percentiles->count() != 0) {
      o.percentiles = parse_percentiles(percentiles);
    }
  });

  check([&] {
    if (o_width->count() != 0) {
      const auto w = parse_unsigned(width, 1000);
      if (!w || *w == 0) {
        throw usage_error("--width " + quote_bytes(width) +
                          ": the width must be a whole number from 1 to 1000");
      }
      o.width = static_cast<std::size_t>(*w);
      o.width_given = true;
    }
  });
  check([&] {
    if (o_col->count() != 0) {
      o.parse.column = column_number("--column", column, o.names.value);
    }
  });
  check([&] {
    if (o_col_name->count() != 0) {
      if (column_name.empty()) {
        throw usage_error("--column-name needs a column name");
      }
      if (o_col->count() != 0) {
        throw usage_error("--column and --column-name cannot be used "
                          "together");
      }
      o.names.value = column_name; // any name, digits included
    }
  });
  const bool value_given = o_col->count() != 0 || o_col_name->count() != 0;
  check([&] {
    if (o_wcol->count() != 0) {
      o.parse.weight_column =
          column_number("--weight-column", weight_column, o.names.weight);
      if (!value_given) {
        o.parse.column = 1;
      }
    } else if (o_weights->count() != 0) {
      // The two-column form: a value and a weight, nothing else; with
      // --column the weight is still field 2.
      o.parse.two_columns = !value_given;
      if (!value_given) {
        o.parse.column = 1;
      }
      o.parse.weight_column = 2;
    }
  });
  if (!value_given && o.parse.weight_column == 1 && o_wcol->count() != 0) {
    // The value is field 1 when --column is not given.
    problems.emplace_back("--weight-column 1: without --column the value is "
                          "field 1 too; choose the value's field with "
                          "--column");
  } else if ((o.parse.weight_column != 0 &&
              o.parse.weight_column == o.parse.column) ||
             (!o.names.value.empty() && o.names.value == o.names.weight)) {
    problems.emplace_back("--column and --weight-column name the same field");
  }
  if (o_csv->count() != 0 && o_delim->count() != 0) {
    conflict("--csv", "--delimiter");
  }
  if (o_csv->count() != 0) {
    o.parse.delimiter = ',';
  }
  check([&] {
    if (o_comment->count() != 0) {
      if (comment.size() > 1 || comment == "\n" || comment == "\"") {
        throw usage_error("--comment " + quote_bytes(comment) +
                          ": the comment character must be one character "
                          "(not a newline or '\"'), or '' for none");
      }
      o.parse.comments = !comment.empty();
      o.parse.comment = comment.empty() ? '#' : comment[0];
    }
  });
  if (o_na->count() != 0) {
    o.parse.missing = parse_tokens(na);
  }
  o.parse.skip_bad = o_skip_bad->count() != 0;
  check([&] {
    if (o_delim->count() != 0) {
      if (delimiter == "\\t") {
        delimiter = "\t"; // a tab is awkward to type
      }
      if (delimiter.size() != 1 || delimiter[0] == '\n' ||
          delimiter[0] == '\0' || delimiter[0] == '"') {
        throw usage_error("--delimiter " + quote_bytes(delimiter) +
                          ": the delimiter must be one character, not a "
                          "newline or '\"'");
      }
      o.parse.delimiter = delimiter[0];
    }
  });
  o.parse.sniff = o_csv->count() == 0 && o_delim->count() == 0;
  check([&] {
    if (o_decimal->count() != 0) {
      if (decimal != "," && decimal != ".") {
        throw usage_error("--decimal " + quote_bytes(decimal) +
                          ": the decimal mark must be ',' or '.'");
      }
      o.parse.decimal = decimal[0];
    }
  });
  check([&] {
    if (o_thousands->count() != 0) {
      if (thousands.size() == 1 &&
          (thousands[0] == ' ' || thousands[0] == '\t')) {
        throw usage_error("--thousands " + quote_bytes(thousands) +
                          ": a blank is no thousands separator, it separates "
                          "fields; use ',', '.', \"'\" or '_'");
      }
      if (thousands.size() != 1 ||
          std::string_view(",.'_").find(thousands[0]) ==
              std::string_view::npos) {
        throw usage_error("--thousands " + quote_bytes(thousands) +
                          ": the thousands separator must be ',', '.', \"'\" "
                          "or '_'");
      }
      if (thousands[0] == o.parse.decimal) {
        throw usage_error("--thousands " + quote_bytes(thousands) +
                          ": the same character as the decimal mark" +
                          (o_decimal->count() != 0
                               ? std::string()
                               : std::string(" ('.' unless --decimal , is "
                                             "given)")));
      }
      o.parse.thousands = thousands[0];
    }
  });
  check([&] {
    if (o.parse.delimiter != '\0' &&
        (o.parse.delimiter == o.parse.decimal ||
         o.parse.delimiter == o.parse.thousands) &&
        o.parse.delimiter != ',') {
      throw usage_error("the delimiter is the decimal mark or the thousands "
                        "separator; choose another with --delimiter");
    }
    if (o.parse.decimal == ',' && o.parse.delimiter == ',' &&
        o.parse.column == 0 && o.names.value.empty()) {
      throw usage_error("--decimal , with ',' as the delimiter needs --column: "
                        "every field would split at its decimal comma");
    }
  });
  check([&] {
    if (o_time->count() != 0 && o_unit->count() != 0) {
      throw usage_error("--time and --unit cannot be used together: --time "
                        "reads dates and times, --unit durations");
    }
    if (o_time->count() != 0) {
      o.parse.time = time_kind::instant;
    }
    if (o_unit->count() != 0) {
      if (unit == "m") {
        throw usage_error("--unit 'm' is ambiguous: write min for minutes or "
                          "ms for milliseconds");
      }
      o.parse.unit_ns = unit_nanoseconds(unit);
      if (o.parse.unit_ns == 0) {
        throw usage_error("--unit " + quote_bytes(unit) +
                          ": the unit must be ns, us, ms, s, min or h");
      }
      o.parse.time = time_kind::duration;
      o.unit = unit == "\xC2\xB5s" || unit == "\xCE\xBCs" ? "us" : unit;
    }
  });
  check([&] {
    if ((o.parse.decimal != '.' || o.parse.thousands != '\0') &&
        o.parse.time != time_kind::none) {
      throw usage_error(std::string(o.parse.time == time_kind::instant
                                        ? "--time"
                                        : "--unit") +
                        " cannot be used with --decimal or --thousands");
    }
  });
  if (o.parse.comments && o.parse.delimiter == o.parse.comment) {
    problems.emplace_back("the delimiter and the comment character are the "
                          "same; choose another with --comment");
  }
  // A column by name implies the header that names it.
  o.parse.header = o_header->count() != 0 || !o.names.value.empty() ||
                   !o.names.weight.empty();
  if (o_no_header->count() != 0) {
    if (o_header->count() != 0) {
      conflict("--header", "--no-header");
    } else if (o.parse.header) {
      problems.emplace_back("--no-header: a column by name needs the header "
                            "that names it");
    }
    o.parse.no_header = true;
  }
  o.quiet = o_quiet->count() != 0;
  check([&] {
    if (o_format->count() != 0) {
      if (format == "text") {
        o.format = output_format::text;
      } else if (format == "csv") {
        o.format = output_format::csv;
      } else if (format == "json") {
        o.format = output_format::json;
      } else {
        throw usage_error("--format " + quote_bytes(format) +
                          ": the format must be text, csv or json");
      }
    }
  });
  if (o_svg->count() != 0 && o.svg.empty()) {
    problems.emplace_back("--svg needs a file name");
  }
  if (o.svg == "-" && o_format->count() != 0) {
    problems.emplace_back("--svg - writes the SVG to standard output: it "
                          "cannot be used with --format");
  }
  // The chart's own options do nothing without the chart: refused rather
  // than ignored.
  if (o_svg->count() == 0) {
    for (const CLI::Option* opt : {o_title, o_xlabel, o_ylabel, o_log_y}) {
      if (opt->count() != 0) {
        problems.push_back(opt->get_name() +
                           " sets the SVG chart: it needs --svg FILE");
      }
    }
  }
  if (!problems.empty()) {
    std::string all;
    for (const std::string& p : problems) {
      all += (all.empty() ? "" : "\n") + p;
    }
    throw usage_error(all);
  }
  o.ascii = o_ascii->count() != 0 || !locale_is_utf8();
  return o;
}

} // namespace hist
} // namespace xelo
