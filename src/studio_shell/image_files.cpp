#include "desktop/logo.h"
#include "studio_shell/embedded_files.h"

namespace kinora {

// The pictures come from the desktop module, which the classic window shares; keyed as under assets/.
std::span<const webview::EmbeddedAsset> image_files() {
    static const webview::EmbeddedAsset table[] = {{"/icons/32x32.png", window_icon_png()},
                                                   {"/logo.png", logo_png()}};
    return table;
}

}  // namespace kinora
