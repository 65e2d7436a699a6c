#include "app/panels.h"

namespace kinora::classic {

void carry_out_lab_action(ClassicApp& app, lab::LabAction action) {
    if (action == lab::LabAction::BackToPhysics) app.lab_tab = false;
}

}  // namespace kinora::classic
