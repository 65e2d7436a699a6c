#include "app/tools.h"

namespace kinora::classic {

void finish_polygon(ClassicApp&, std::vector<Vec2>, bool) {}

}  // namespace kinora::classic
