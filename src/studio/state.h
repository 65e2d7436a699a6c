#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "circuit/schematic.h"
#include "circuit/solver.h"
#include "editor/document.h"
#include "model/result.h"
#include "model/scene.h"
#include "services/theme.h"

namespace kinora {

class StudioHost;
struct UpdateSettings;

inline constexpr std::size_t kEnergyHistoryCapacity = 600;
inline constexpr std::size_t kUndoLimit = 64;
inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

// One point of the energy plot.
struct EnergySample {
    double t = 0.0;
    double ek = 0.0;
    double ep = 0.0;
    double ee = 0.0;
    double etot = 0.0;
};

// Everything the studio's commands work on; fields in protocol order.
struct StudioState {
    SceneDocument doc{.history = SceneHistory{kUndoLimit}};
    BoundedQueue<EnergySample> energy_history{kEnergyHistoryCapacity};
    CircuitSchematic lab_schematic;
    CircuitSolution lab_solution;
    std::optional<std::string> preset_slug;
    double sim_speed = 1.0;
    bool playing = false;
    bool lab_live = true;
    StudioTheme theme = StudioTheme::LiquidOchre;
    // The Lab schematic was edited since it was loaded, opened from a box or imported: work that neither
    // the scene nor a file holds yet.
    bool lab_unimported_edits = false;
};

// The one guarded studio state. A body that fails (throws) while holding the lock poisons it: the state
// may be half-changed, so every later lock answers "State lock error: poisoned lock: ...".
class ManagedState {
public:
    explicit ManagedState(StudioState state);
    ManagedState(const ManagedState&) = delete;
    ManagedState& operator=(const ManagedState&) = delete;
    ~ManagedState();

    // Runs body(StudioState&) -> Result<T> with the lock held.
    template <typename Body>
    auto with_lock(Body&& body) -> std::invoke_result_t<Body, StudioState&> {
        std::lock_guard<std::mutex> guard(mutex_);
        if (poisoned_) return make_error(std::string("State lock error: ") + kPoisonedLockText);
        try {
            return body(state_);
        } catch (const std::exception& e) {
            poisoned_ = true;
            return make_error(std::string("Command failed: ") + e.what());
        } catch (...) {
            poisoned_ = true;
            return make_error("Command failed");
        }
    }

    bool poisoned();

    // The window's services; set by the shell (or a test) before file commands run.
    void set_host(std::shared_ptr<StudioHost> host);
    std::shared_ptr<StudioHost> host();
    // Where the update commands look for releases; none means the program's own settings.
    void set_update_settings(std::shared_ptr<const UpdateSettings> settings);
    std::shared_ptr<const UpdateSettings> update_settings();

    // Worker tasks of the asynchronous commands; the destructor waits for them.
    struct Tasks;
    Tasks& tasks();

private:
    std::mutex mutex_;
    bool poisoned_ = false;
    StudioState state_;
    // The services live apart from the state lock: the update commands never take that one.
    std::mutex services_mutex_;
    std::shared_ptr<StudioHost> host_;
    std::shared_ptr<const UpdateSettings> update_settings_;
    std::unique_ptr<Tasks> tasks_;
};

// The state the studio starts with: the given scene, else the default preset.
std::unique_ptr<ManagedState> new_studio_state(std::optional<Scene> scene, bool play, StudioTheme theme);

void set_studio_host(ManagedState& state, std::shared_ptr<StudioHost> host);

}  // namespace kinora
