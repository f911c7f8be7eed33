#pragma once
// Where a frameless window offers its edges for resizing: a thin band along each side, with the corners a little
// longer so they are easy to catch. Everything inside the band stays the page's.
#include <optional>

namespace quor::window {

enum class ResizeEdge { NorthWest, North, NorthEast, West, East, SouthWest, South, SouthEast };

inline constexpr double kResizeBorder = 5;   // depth of the band, logical pixels
inline constexpr double kResizeCorner = 16;  // how far a corner reaches along each side

// The edge under (x, y), relative to a window of `width` × `height`, or none inside the band or outside the window.
std::optional<ResizeEdge> resize_edge_at(double x, double y, double width, double height);

}  // namespace quor::window
