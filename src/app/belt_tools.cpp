#include "app/tools.h"

namespace kinora::classic {

void close_belt_circuit(ClassicApp&, std::vector<std::uint64_t>) {}

}  // namespace kinora::classic
