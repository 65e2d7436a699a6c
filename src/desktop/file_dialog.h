#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/file_filter.h"
#include "model/result.h"

namespace kinora {

enum class FileDialogKind : uint8_t { Open, Save };

struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::Open;
    std::string title;
    std::vector<FileFilter> filters;
    std::string default_name;  // Save only; empty for none
};

// Who answers file dialogs: the desktop's native chooser, or a test's scripted answers. The answer is
// the chosen path, or none when the user cancelled; an error when no dialog could be shown.
class FileDialogHost {
public:
    virtual ~FileDialogHost() = default;
    virtual Result<std::optional<std::string>> choose(const FileDialogRequest& request) = 0;
};

// GTK's native file chooser (through the desktop portal where there is one), modal over the visible GTK
// window if any. Runs on the calling thread, which must be the one that runs GTK; starts GTK when the
// program has not (a window of another toolkit), and answers an error when it cannot.
class NativeFileDialogs : public FileDialogHost {
public:
    Result<std::optional<std::string>> choose(const FileDialogRequest& request) override;
};

}  // namespace kinora
