// The two dense1D instantiations of the xelo family, compiled and exported
// once here so that every library and program of the family shares them.
// They take their default visibility from the extern declarations in the
// header.
#include <xelo/dense1D.h>

namespace xelo {

template class dense1D<double, 8>;
template class dense1D<unsigned int, 8>;

} // namespace xelo
