#pragma once

// The JSON records that the agent tools and resources answer with. Floats are rounded to four decimals
// unless a record is copied in its scene-file form.

#include "json/json_text.h"
#include "mcp/session.h"
#include "physics/runtime.h"

namespace kinora {

// Halves away from zero; a value that is not finite becomes 0.
double round4(double value);

Json body_json(const Body& body, const BodyReport* report);
Json energy_json(const SceneRuntime& runtime);
Json telemetry_json(const McpSession& session);
Json inspect_scene_json(const McpSession& session);
Json preset_catalog_json();

}  // namespace kinora
