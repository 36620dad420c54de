// Dates, times of day and durations in the input, and their text in the
// output.
//
// Promises: an instant is ISO 8601 in the forms 2024-01 (the first instant
// of the month), 2024-01-05,
// 2024-01-05T10:00, 2024-01-05T10:00:00 and 2024-01-05 10:00:00.123 (a
// blank or 'T' between the date and the time, up to 9 fraction digits),
// with an optional offset Z, +01:00, +0100 or +01. It reads as seconds since
// 1970-01-01 UTC: the whole seconds (exact) plus the fraction (one rounding),
// added with one rounding. An instant without an offset is naive and is
// taken as UTC. A time of day (14:36 or 14:36:25.5) reads as seconds since
// midnight. A duration is a number and a unit (12ms, 1.5s, 3min, 2h); it
// reads in the unit asked for, as x * (ns per its unit) / (ns per the unit
// asked for) with a rounding after each step, or as x itself when the two
// units are the same; a bare number is taken as already in the unit asked
// for. The unit 'm' is refused: minutes or metres, milli or mega, it is
// ambiguous. Nothing here allocates except the text builders.
#ifndef XELO_HIST_TIMES_H
#define XELO_HIST_TIMES_H

#include <string>
#include <string_view>
#include <vector>

namespace xelo {
namespace hist {

/// What the values of a column are.
enum class time_kind {
  none,        ///< plain numbers
  instant,     ///< seconds since 1970-01-01 UTC
  time_of_day, ///< seconds since midnight
  duration,    ///< a number in the unit of --unit
};

/// An ISO 8601 instant from the whole of text. naive: it had no offset.
bool parse_instant(std::string_view text, double& seconds, bool& naive);

/// A time of day (hh:mm or hh:mm:ss[.f]) from the whole of text.
bool parse_time_of_day(std::string_view text, double& seconds);

/// The kind that a column's first value gives the column when no kind is
/// asked for: instants for an ISO 8601 date or instant, times of day for
/// hh:mm[:ss], none otherwise. note receives the note that tells it (about
/// the input `name`), or "" for none.
time_kind first_value_kind(std::string_view value, const std::string& name,
                           std::string& note);

/// Nanoseconds per unit for ns, us (or µs), ms, s, min and h; 0 for any
/// other name ('m' included).
double unit_nanoseconds(std::string_view unit);

/// A duration from the whole of text, in the unit with unit_ns nanoseconds.
bool parse_duration(std::string_view text, double unit_ns, double& value);

/// The instant at `seconds` as ISO 8601 in UTC with `decimals` fraction
/// digits (0 to 9): 2024-01-05T10:00:00Z. "nan", "inf", "-inf" for those.
std::string iso_instant(double seconds, int decimals = 0);

/// The time of day at `seconds` as hh:mm:ss with `decimals` fraction
/// digits; hours go past 23 for a value of a day or more, and a negative
/// value reads with '-'.
std::string iso_time_of_day(double seconds, int decimals = 0);

/// The text of instants or times of day for people, in one form for a set
/// of values (the edges, the min and the max): a date alone when every
/// value is a whole day, minutes when every one is a whole minute, else
/// seconds with the fewest fraction digits (at most 9) that hold them all
/// or, failing that, tell neighbours apart. A blank, not 'T', between date
/// and time.
class time_text {
public:
  time_text(const std::vector<double>& values, time_kind kind);
  std::string operator()(double x) const;

private:
  time_kind kind_;
  bool clock_ = true;
  bool seconds_ = true;
  int decimals_ = 0;
};

/// x as ISO 8601 (an instant in UTC with 'Z', or a time of day), with the
/// fewest fraction digits (at most 9) that hold it.
std::string iso_text(double x, time_kind kind);

/// The round step of time at or above `seconds` (above 0): 1, 2, 5, 10,
/// 15 or 30 seconds or minutes, 1, 2, 3, 6 or 12 hours, 1, 2, 7 or 14 days,
/// then whole multiples of 28 days; below a second, `seconds` itself.
double time_step(double seconds);

/// The edges of the automatic layout of instants once its step passes a
/// day: `step` seconds rounded up to 2 or 7 days, 1, 3 or 6 months, or 1,
/// 2, 5 or 10 years (then 20, 50, 100, ...), with edges at the starts of
/// those units in UTC (days counted from 1970-01-01, weeks from a Monday,
/// months from January, years from year 0), from the one at or below lo to
/// the first at or above hi, one bin at least. Empty when the step is a day
/// or less, the range is beyond the calendar's or more than max_edges
/// edges would be needed.
std::vector<double> calendar_edges(double step, double lo, double hi,
                                   std::size_t max_edges);

/// Days since 1970-01-01 of a date in the proleptic Gregorian calendar, and
/// back.
long long days_from_civil(long long y, unsigned m, unsigned d);
void civil_from_days(long long z, long long& y, unsigned& m, unsigned& d);

} // namespace hist
} // namespace xelo

#endif // XELO_HIST_TIMES_H
