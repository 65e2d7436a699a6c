#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "model/scene.h"

namespace kinora {

// One convex collision piece of a shape, in the body frame. outer[i] belongs to the edge from vertex i to
// vertex i+1 (cyclic): true on the shape's boundary, false on a seam between two pieces of the same shape.
struct ConvexPiece {
    std::vector<Vec2> vertices;
    std::vector<bool> outer;
    friend bool operator==(const ConvexPiece&, const ConvexPiece&) = default;
};

// A cleaned polygon: counter-clockwise, centroid at the origin; `centroid` is where that point lay in the
// input coordinates, `area` is positive.
struct NormalizedPolygon {
    std::vector<Vec2> vertices;
    Vec2 centroid;
    double area = 0.0;
};

std::vector<ConvexPiece> shape_convex_pieces(const BodyShape& shape);
std::vector<ConvexPiece> decompose_convex(const std::vector<Vec2>& points);
std::vector<ConvexPiece> cogwheel_pieces(uint32_t teeth, double radius, double tooth_depth);

std::vector<Vec2> convex_hull(const std::vector<Vec2>& points);
bool is_convex_polygon(const std::vector<Vec2>& points);
bool polygon_self_intersects(const std::vector<Vec2>& points);
std::optional<NormalizedPolygon> normalize_polygon(const std::vector<Vec2>& points);
// The centroid of a simple polygon of either winding, given its signed area.
Vec2 polygon_centroid(const std::vector<Vec2>& points, double signed_area);

std::vector<Vec2> star_polygon(uint32_t points, double outer_radius, double inner_radius, double phase);
std::vector<Vec2> regular_polygon(uint32_t sides, double radius, double phase);
std::vector<Vec2> l_bar_polygon(double width, double height, double thickness);

std::vector<Vec2> world_to_local_points(const std::vector<Vec2>& points, Vec2 pos, double angle);

}  // namespace kinora
