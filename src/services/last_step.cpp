/*
 * Answers what to draw and pick from the runtime's reports, looked up by record id, and falls back
 * to scene geometry or zero where a cable or device has no report.
 */
#include "services/last_step.h"

#include "model/paths.h"

namespace kinora {

// The same slack test the runtime's refresh uses, so a cable looks alike with or without a report.
static constexpr double kTautSlack = 0.0001;

std::optional<CableDraw> cable_draw(const Scene& scene, const SceneRuntime& runtime, const Cable& cable) {
    if (auto report = runtime.cable_reports.find(cable.id); report != runtime.cable_reports.end()) {
        return CableDraw{report->second.path, report->second.tension, report->second.taut};
    }
    auto path = cable_path(scene, cable);
    if (!path) return std::nullopt;
    // With a cable length of 2, a path of 1.99995 counts as taut and one of 1.9995 as slack.
    const bool taut = path->length >= cable.length - kTautSlack;
    return CableDraw{std::move(path->points), 0.0, taut};
}

double device_power(const SceneRuntime& runtime, uint64_t device_id) {
    auto output = runtime.device_outputs.find(device_id);
    return output == runtime.device_outputs.end() ? 0.0 : output->second.power;
}

LastStep last_step(const SceneRuntime& runtime) {
    LastStep pick;
    pick.sim_time = runtime.sim_time;
    // Cables without a report get no entry here.
    for (const auto& [id, report] : runtime.cable_reports) pick.cable_paths.emplace(id, report.path);
    for (const auto& [id, report] : runtime.belt_reports) pick.belt_paths.emplace(id, report.path);
    return pick;
}

}  // namespace kinora
