#include "app/panels.h"

namespace kinora::classic {

void body_context_menu(ClassicApp& app, gui::Context&) { app.context_menu.reset(); }

}  // namespace kinora::classic
