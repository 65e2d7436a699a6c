/*
 * Builds the state the studio starts with and guards what its threads share. The drawable state
 * and its poison flag sit behind one mutex, the host, update settings and task list behind a
 * second, and the running tasks behind a third. Worker tasks may use all of it, so destruction
 * waits for them first.
 */
#include "studio/state.h"

#include "circuit/templates.h"
#include "physics/refresh.h"
#include "presets/registry.h"
#include "studio/frame.h"
#include "studio/tasks.h"
#include "tasks/task_runners.h"

namespace kinora {

void ManagedState::Tasks::spawn(std::function<void()> work) {
    std::lock_guard<std::mutex> guard(mutex_);
    // A zero wait only polls. Just finished futures may be erased here: destroying an unfinished
    // one from std::async blocks until its work ends, with the mutex held.
    running_.remove_if([](std::future<void>& task) {
        return task.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    running_.push_back(std::async(std::launch::async, std::move(work)));
}

void ManagedState::Tasks::wait_all() {
    std::list<std::future<void>> running;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // The list is moved out so the waits below run without the mutex, which a running task
        // needs in order to spawn another.
        running.swap(running_);
    }
    for (auto& task : running) task.wait();
}

ManagedState::ManagedState(StudioState state) : state_(std::move(state)) {}

ManagedState::~ManagedState() {
    if (tasks_) tasks_->wait_all();
}

bool ManagedState::poisoned() {
    std::lock_guard<std::mutex> guard(mutex_);
    return poisoned_;
}

void ManagedState::set_host(std::shared_ptr<StudioHost> host) {
    std::lock_guard<std::mutex> guard(services_mutex_);
    host_ = std::move(host);
}

std::shared_ptr<StudioHost> ManagedState::host() {
    std::lock_guard<std::mutex> guard(services_mutex_);
    return host_;
}

void ManagedState::set_update_settings(std::shared_ptr<const UpdateSettings> settings) {
    std::lock_guard<std::mutex> guard(services_mutex_);
    update_settings_ = std::move(settings);
}

// The caller gets shared ownership, so settings replaced meanwhile stay valid for a command still
// reading them.
std::shared_ptr<const UpdateSettings> ManagedState::update_settings() {
    std::lock_guard<std::mutex> guard(services_mutex_);
    return update_settings_;
}

// Created on first use and kept until destruction, so the returned reference outlives the lock.
ManagedState::Tasks& ManagedState::tasks() {
    std::lock_guard<std::mutex> guard(services_mutex_);
    if (!tasks_) tasks_ = std::make_unique<Tasks>();
    return *tasks_;
}

void set_studio_host(ManagedState& state, std::shared_ptr<StudioHost> host) {
    state.set_host(std::move(host));
}

std::unique_ptr<ManagedState> new_studio_state(std::optional<Scene> scene, bool play, StudioTheme theme) {
    StudioState state;
    if (scene) {
        state.doc.scene = std::move(*scene);
    } else {
        // Only this default fills the slug; a given scene leaves it empty for the caller to set.
        state.doc.scene = build_preset(0);
        state.preset_slug = std::string(preset_slug(0));
    }
    // Cloned before anything runs, so the baseline holds the scene as loaded.
    state.doc.baseline = clone_scene(state.doc.scene);
    state.doc.runtime = new_scene_runtime();
    // The document keeps this runtime for the studio's life (loads, resets and new scenes refresh it):
    // large scenes step on the process's pool.
    state.doc.runtime.threads.set_runner(shared_task_runner());
    refresh_runtime(state.doc.scene, state.doc.runtime);
    state.lab_schematic = build_schematic_template(SchematicTemplate::MotorDrive);
    state.lab_solution = solve_circuit(state.lab_schematic, {}, {}, kFrameSeconds);
    state.playing = play;
    state.theme = theme;
    record_telemetry(state.doc.runtime, state.doc.scene);
    append_energy_sample(state);
    return std::make_unique<ManagedState>(std::move(state));
}

}  // namespace kinora
