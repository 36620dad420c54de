# The names the two libraries export, as the demangler spells them. size_t
# and the 8 of dense1D<T, 8> are spelt as the platform's ABI mangles them:
# "unsigned long" and "8ul" on 64-bit Linux, "unsigned long long" and "8ull"
# on 64-bit Windows, where long has 32 bits.
#   xelo_exported_members(<size_t spelling> <8 spelling>)
# sets misc_members and math_members.
macro(xelo_exported_members size n8)
  set(dvec "xelo::dense1D<double, ${n8}>")
  set(uvec "xelo::dense1D<unsigned int, ${n8}>")
  set(misc_members
      "xelo::misc::version()"
      "xelo::misc::histogram::histogram()"
      "xelo::misc::histogram::histogram(${dvec} const&)"
      "xelo::misc::histogram::histogram(${size}, ${dvec} const&)"
      "xelo::misc::histogram::histogram(xelo::misc::histogram const&)"
      "xelo::misc::histogram::~histogram()"
      "xelo::misc::histogram::operator=(xelo::misc::histogram const&)"
      "xelo::misc::histogram::reinit(${dvec} const&)"
      "xelo::misc::histogram::reinit(${size}, ${dvec} const&)"
      "xelo::misc::histogram::process(double)"
      "xelo::misc::histogram::process(double, unsigned int)"
      "xelo::misc::histogram::process(${dvec} const&)"
      "xelo::misc::histogram::bins() const"
      "xelo::misc::histogram::hits(${size}) const"
      "xelo::misc::histogram::all_hits() const"
      "xelo::misc::histogram::bin_boundaries() const"
      "xelo::misc::histogram::lower_bin_bound(${size}) const"
      "xelo::misc::histogram::smaller() const"
      "xelo::misc::histogram::larger() const"
      "xelo::misc::histogram::min_value() const"
      "xelo::misc::histogram::max_value() const"
      "xelo::misc::histogram::total_hits() const"
      "xelo::misc::histogram::mean_value() const"
      "xelo::misc::histogram::clear()"
      "xelo::misc::histogram::clear_hits()")
  set(math_members "${dvec}::copy(${dvec} const&)"
                   "${dvec}::resize(${size})"
                   "${uvec}::copy(${uvec} const&)"
                   "${uvec}::resize(${size}, unsigned int)")
endmacro()
