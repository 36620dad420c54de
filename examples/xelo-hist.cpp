// xelo-hist: reads numbers and draws their histogram as a text bar chart.
//
//   xelo-hist [--bins N | --edges a,b,...] [--weights] [--ascii]
//             [--width W] [FILE | -]
//
// Exit status: 0 on success, 2 on bad usage or bad input (nothing is drawn
// then), with a message on standard error naming the file, line and text.
#include <xelo/misc/histogram.h>
#include <xelo/misc/version.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <istream>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

// Turns a stream of numbers into counts per bin and prints them as rows of bars. Control passes
// once through run(): parse_arguments() fills an options value, read_sample() loads the whole
// input into memory, a histogram is laid out and filled, and draw() prints it. The helpers return
// an empty optional for text they can't parse, and their callers turn that into a bad_input whose
// message has the context. main() catches it and sets the exit status. Because drawing comes last,
// an error in the options or the input leaves standard output without a partial chart.
constexpr std::size_t max_bins = 10000;
// Applied in run() through value_or(), not here in options, so that parsing can still tell "--bins
// 10" from no --bins at all.
constexpr std::size_t default_bins = 10;

const char* const usage_text =
    R"(usage: xelo-hist [options] [FILE]

Reads numbers from FILE, or from standard input when FILE is '-' or absent,
and draws their histogram as a text bar chart.

Input: numbers separated by spaces, tabs or newlines, in any format that
C++ reads as a double (1, -2.5, 3e-4, inf, nan). Blank lines and lines whose
first character is '#' are skipped. With --weights, every line holds a value
and a weight: an integer from 0 to 4294967295.

Options:
  --bins N          N equal-width bins from the smallest to the largest
                    value, 1 <= N <= 10000 (default 10)
  --edges a,b,...   explicit bin edges instead, at least two, in any order
                    (they are sorted)
  --weights         read a second column of integer weights
  --ascii           draw bars with '#' instead of Unicode blocks
  --width W         the longest bar's length in characters (default 50)
  --help            show this text
  --version         show the library's version

Bins: each bin (a, b] holds the values above its lower edge a and up to and
including its upper edge b. Values at or below the first edge, and NaN,
are counted in the row '<= first'; values above the last edge in the row
'> last'. With --bins the first edge is the smallest value, so the
smallest values are counted below the first bin.

Exit status: 0 on success; 2 on a usage error or bad input, with a message
naming the file, line and text, and no chart.
)";

// Settings from the command line. bins and edges stay empty unless given, which is what lets
// parse_arguments() reject the two together; a file of "-" means standard input.
struct options {
  std::optional<std::size_t> bins;
  std::optional<std::vector<double>> edges;
  bool weights = false;
  bool ascii = false;
  std::size_t width = 50;
  std::string file = "-";
};

// Carries a complete message for the user, without the program's name, which main() puts in front.
struct bad_input : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A double from the whole of text: std::from_chars, plus the leading '+'
// that it does not take. Out-of-range text is an error, not a silent
// infinity.
std::optional<double> parse_double(std::string_view text) {
  std::string_view t = text;
  // After a '+' is dropped, a second sign has to be refused here: from_chars takes a leading '-',
  // so "+-1" would otherwise read as -1.
  if (!t.empty() && t.front() == '+') {
    t.remove_prefix(1);
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
      return std::nullopt;
    }
  }
  double value = 0.0;
  const char* end = t.data() + t.size();
  const auto [ptr, ec] = std::from_chars(t.data(), end, value);
  // ptr must reach the end, or "1.5x" would pass as 1.5.
  if (ec != std::errc() || ptr != end || t.empty()) {
    return std::nullopt;
  }
  return value;
}

// An unsigned integer from the whole of text, at most max.
std::optional<std::uint64_t> parse_unsigned(std::string_view text,
                                            std::uint64_t max) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Text too large for 64 bits already fails through ec; the comparison with max handles numbers
  // that fit there but exceed the caller's limit. A sign fails as well, since from_chars takes no
  // '-' for an unsigned type and no '+' at all.
  if (ec != std::errc() || ptr != end || text.empty() || value > max) {
    return std::nullopt;
  }
  return value;
}

// Quotes user text for a message, cut to its first 60 bytes so that a huge input line can't flood
// the terminal.
std::string quoted(std::string_view s) {
  std::string out = "'";
  out.append(s.substr(0, 60));
  if (s.size() > 60) {
    out += "...";
  }
  return out + "'";
}

// Reads the arguments from left to right. A repeated option overwrites its earlier value, while a
// second file name is an error.
options parse_arguments(int argc, char** argv) {
  options o;
  bool have_file = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Takes the next argument as the option's value and moves i past it, so the loop doesn't see
    // it again. It is taken whatever it looks like, which lets "--edges -1,0,1" work despite the
    // leading '-'.
    const auto value = [&](const char* name) -> std::string_view {
      if (i + 1 >= argc) {
        throw bad_input(std::string(name) + " needs a value");
      }
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      // Exits on the spot, so later arguments aren't looked at, but a bad one before this has
      // already thrown.
      std::fputs(usage_text, stdout);
      std::exit(0);
    } else if (arg == "--version") {
      std::printf("xelo-hist %s\n", xelo::misc::version());
      std::exit(0);
    } else if (arg == "--bins") {
      const std::string_view v = value("--bins");
      const auto n = parse_unsigned(v, max_bins);
      if (!n || *n == 0) {
        throw bad_input("--bins " + quoted(v) +
                        ": the bin count must be a whole number from 1 to " +
                        std::to_string(max_bins));
      }
      o.bins = static_cast<std::size_t>(*n);
    } else if (arg == "--edges") {
      const std::string_view v = value("--edges");
      std::vector<double> edges;
      std::size_t start = 0;
      // The <= gives a trailing comma one more, empty item, which parse_double() refuses. For
      // "1,2," (size 4) start reaches 4 and the item is ""; for "1,2" (size 3) start goes from 2
      // to 4 and the loop ends.
      while (start <= v.size()) {
        const std::size_t comma = std::min(v.find(',', start), v.size());
        const std::string_view item = v.substr(start, comma - start);
        const auto x = parse_double(item);
        if (!x) {
          throw bad_input("--edges " + quoted(v) + ": " + quoted(item) +
                          " is not a number");
        }
        edges.push_back(*x);
        start = comma + 1;
      }
      if (edges.size() < 2) {
        throw bad_input("--edges " + quoted(v) +
                        ": at least two edges are needed");
      }
      // n edges make n - 1 bins. The check above has ensured at least two edges, so the
      // subtraction can't wrap.
      if (edges.size() - 1 > max_bins) {
        throw bad_input("--edges: at most " + std::to_string(max_bins) +
                        " bins");
      }
      o.edges = std::move(edges);
    } else if (arg == "--weights") {
      o.weights = true;
    } else if (arg == "--ascii") {
      o.ascii = true;
    } else if (arg == "--width") {
      const std::string_view v = value("--width");
      const auto w = parse_unsigned(v, 1000);
      if (!w || *w == 0) {
        throw bad_input("--width " + quoted(v) +
                        ": the width must be a whole number from 1 to 1000");
      }
      o.width = static_cast<std::size_t>(*w);
    } else if (arg.size() > 1 && arg.front() == '-') {
      throw bad_input("unknown option " + quoted(arg) + " (see --help)");
    } else {
      if (have_file) {
        throw bad_input("only one input file can be given");
      }
      o.file = std::string(arg);
      have_file = true;
    }
  }
  // Checked after the loop so that the order of the two options doesn't matter.
  if (o.bins && o.edges) {
    throw bad_input("--bins and --edges cannot be used together");
  }
  return o;
}

// With weights, values[i] belongs to weights[i]: read_sample() adds one to each vector per data
// line.
struct sample {
  std::vector<double> values;
  std::vector<unsigned int> weights; // empty unless --weights
};

// The tokens are views into line's characters, so they're valid only until the caller changes that
// buffer. The vector is passed in and cleared so that its storage is reused from line to line.
void split(std::string_view line, std::vector<std::string_view>& tokens) {
  tokens.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    // isspace needs the cast, as a negative char is outside its domain. It also counts '\r' as
    // space, so lines ending in "\r\n" read the same.
    while (i < line.size() &&
           std::isspace(static_cast<unsigned char>(line[i]))) {
      ++i;
    }
    const std::size_t start = i;
    while (i < line.size() &&
           !std::isspace(static_cast<unsigned char>(line[i]))) {
      ++i;
    }
    // False only when trailing blanks ran to the end of the line, which leaves an empty token.
    if (i > start) {
      tokens.push_back(line.substr(start, i - start));
    }
  }
}

sample read_sample(std::istream& in, const std::string& name, bool weights) {
  sample s;
  std::string line;
  std::vector<std::string_view> tokens;
  std::size_t number = 0;
  while (std::getline(in, line)) {
    // Counted before blank and comment lines are skipped, so messages give the true line number.
    ++number;
    split(line, tokens);
    // Tests the first token, so a '#' after leading blanks starts a comment too. Tokens are never
    // empty, which makes the inner front() valid.
    if (tokens.empty() || tokens.front().front() == '#') {
      continue;
    }
    const std::string where = name + ":" + std::to_string(number) + ": ";
    if (weights && tokens.size() != 2) {
      throw bad_input(where + "expected a value and a weight, found " +
                      std::to_string(tokens.size()) + " field" +
                      (tokens.size() == 1 ? "" : "s") + " in " + quoted(line));
    }
    for (std::size_t t = 0; t < tokens.size(); ++t) {
      if (weights && t == 1) {
        const auto w = parse_unsigned(tokens[t], 4294967295U);
        if (!w) {
          throw bad_input(where + "weight " + quoted(tokens[t]) +
                          " is not a whole number from 0 to 4294967295");
        }
        s.weights.push_back(static_cast<unsigned int>(*w));
        continue;
      }
      const auto x = parse_double(tokens[t]);
      if (!x) {
        throw bad_input(where + quoted(tokens[t]) + " is not a number");
      }
      s.values.push_back(*x);
    }
  }
  // getline also stops at a normal end of input; bad() singles out a real read failure, which
  // would otherwise pass for a shorter sample.
  if (in.bad()) {
    throw bad_input(name + ": read error");
  }
  if (s.values.empty()) {
    throw bad_input(name + ": no values to count (the input is empty)");
  }
  return s;
}

xelo::dense1D<double, 8> to_vector(const std::vector<double>& v) {
  xelo::dense1D<double, 8> out;
  out.resize(v.size());
  std::copy(v.begin(), v.end(), out.begin());
  return out;
}

// The fewest significant digits (at least 4) that tell every edge apart.
std::string format_edge(double x, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", digits, x);
  return buf;
}

// Comparing neighbours is enough because the histogram keeps its edges sorted. For 1.0001 and
// 1.0002, four digits print "1" twice and five tell them apart, so the result is 5.
int edge_digits(const xelo::dense1D<double, 8>& edges) {
  for (int digits = 4; digits < 17; ++digits) {
    bool distinct = true;
    for (std::size_t i = 1; i < edges.size() && distinct; ++i) {
      distinct =
          edges[i] == edges[i - 1] ||
          format_edge(edges[i], digits) != format_edge(edges[i - 1], digits);
    }
    if (distinct) {
      return digits;
    }
  }
  // 17 significant digits identify any double, so this needs no test.
  return 17;
}

// With count 1, widest 3 and width 50, eighths is 133.3 and n is 133: 16 full blocks and the
// five-eighths one, or (133 + 4) / 8 = 17 '#' characters.
std::string bar(unsigned int count, unsigned int widest, std::size_t width,
                bool ascii) {
  if (widest == 0 || count == 0) {
    return "";
  }
  // Length in eighths of a character, rounded to nearest.
  const double eighths =
      static_cast<double>(count) / widest * static_cast<double>(width) * 8.0;
  auto n = static_cast<std::size_t>(std::lround(eighths));
  if (ascii) {
    const std::size_t chars = std::max<std::size_t>((n + 4) / 8, 1);
    return std::string(chars, '#');
  }
  // A nonzero count gets at least one eighth, so it can't be mistaken for an empty bin.
  n = std::max<std::size_t>(n, 1);
  static const char* const partial[] = {"",       "\u258F", "\u258E", "\u258D",
                                        "\u258C", "\u258B", "\u258A", "\u2589"};
  std::string out;
  for (std::size_t i = 0; i < n / 8; ++i) {
    out += "\u2588";
  }
  out += partial[n % 8];
  return out;
}

std::string format_value(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", x);
  return buf;
}

void draw(const xelo::misc::histogram& h, const options& o) {
  const auto& edges = h.bin_boundaries();
  const int digits = edge_digits(edges);
  struct row {
    std::string label;
    unsigned int count;
  };
  std::vector<row> rows;
  for (std::size_t i = 0; i < h.bins(); ++i) {
    rows.push_back({"(" + format_edge(edges[i], digits) + ", " +
                        format_edge(edges[i + 1], digits) + "]",
                    h.hits(i)});
  }
  // These two rows must stay last and in this order: the printing below finds them by their
  // distance from the end.
  rows.push_back(
      {"<= " + format_edge(edges[0], digits) + " or NaN", h.smaller()});
  rows.push_back({"> " + format_edge(edges[h.bins()], digits), h.larger()});

  std::size_t label_width = 0;
  unsigned int widest = 0;
  std::size_t count_width = 1;
  for (const row& r : rows) {
    label_width = std::max(label_width, r.label.size());
    // Includes the two outside rows, so all bars share one scale.
    widest = std::max(widest, r.count);
    count_width = std::max(count_width, std::to_string(r.count).size());
  }
  const auto print = [&](const row& r) {
    const std::string b = bar(r.count, widest, o.width, o.ascii);
    std::printf("%-*s  %*u%s%s\n", static_cast<int>(label_width),
                r.label.c_str(), static_cast<int>(count_width), r.count,
                b.empty() ? "" : "  ", b.c_str());
  };
  for (std::size_t i = 0; i < h.bins(); ++i) {
    print(rows[i]);
  }
  std::printf("\n");
  print(rows[rows.size() - 2]);
  print(rows[rows.size() - 1]);
  std::printf("\ntotal %u   min %s   max %s   mean %s\n", h.total_hits(),
              format_value(h.min_value()).c_str(),
              format_value(h.max_value()).c_str(),
              format_value(h.mean_value()).c_str());
}

int run(int argc, char** argv) {
  const options o = parse_arguments(argc, argv);
  std::ifstream file;
  std::istream* in = &std::cin;
  std::string name = "<stdin>";
  if (o.file != "-") {
    file.open(o.file);
    if (!file) {
      throw bad_input(o.file + ": cannot open: " + std::strerror(errno));
    }
    in = &file;
    name = o.file;
  }
  // Reads everything before any bin exists, as equal-width bins need the smallest and largest
  // value first.
  const sample s = read_sample(*in, name, o.weights);

  xelo::misc::histogram h;
  if (o.edges) {
    h.reinit(to_vector(*o.edges));
  } else {
    // Equal-width bins over the sample; counts the sample with weight 1.
    h.reinit(o.bins.value_or(default_bins), to_vector(s.values));
  }
  // Skipped for unweighted equal-width bins, whose counts from reinit() are already final; a
  // second pass would double them.
  if (o.edges || o.weights) {
    // reinit(n, values) counted every value once; with weights, count
    // them again from the start with their weights, keeping the layout.
    h.clear_hits();
    for (std::size_t i = 0; i < s.values.size(); ++i) {
      h.process(s.values[i], o.weights ? s.weights[i] : 1U);
    }
  }
  draw(h, o);
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const bad_input& e) {
    std::fprintf(stderr, "xelo-hist: %s\n", e.what());
    return 2;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "xelo-hist: out of memory\n");
    return 2;
  }
}
