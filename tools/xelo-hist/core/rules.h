// numpy's rules for the number of equal bins ('auto', 'fd', 'doane',
// 'scott', 'stone', 'rice', 'sturges', 'sqrt'), as numpy.histogram_bin_edges
// applies them, for the JavaScript module's bins argument (the Python
// package hands the names to numpy itself).
#ifndef XELO_HIST_RULES_H
#define XELO_HIST_RULES_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace xelo {
namespace hist {

/// Whether `name` is one of numpy's rule names.
bool is_numpy_rule(const std::string& name);

/// numpy's bin count for the rule `name` on the values x (finite, within
/// [first, last]) over the outer edges [first, last]: the rule's width w,
/// then ceil((last - first) / w), or 1 when w is 0 or there is no value.
/// Reorders x. nullopt for a name that is no rule.
std::optional<double> numpy_rule_bins(const std::string& name,
                                      std::vector<double>& x, double first,
                                      double last);

} // namespace hist
} // namespace xelo

#endif // XELO_HIST_RULES_H
