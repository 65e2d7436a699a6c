#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "model/result.h"
#include "studio/state.h"

namespace kinora {

// The compact JSON text of a command's result, or the error text that rejects the page's promise.
using StudioReply = std::function<void(Result<std::string>)>;

// Runs one command as the page calls it: the name and the JSON text of its argument object. Unknown names
// answer "Command {} not found". An asynchronous command called this way blocks until it is done.
Result<std::string> dispatch_studio_command(ManagedState& state, const std::string& name,
                                            const std::string& args_json);

// The one invoke handler of the shell. Synchronous commands reply before it returns; the file and update
// commands reply later, exactly once, from a worker thread.
void forward_studio_invoke(ManagedState& state, const std::string& name, const std::string& args_json,
                           StudioReply reply);

// Whether the name is one of the studio's commands (exact, case-sensitive).
bool is_studio_command(std::string_view name);

}  // namespace kinora
