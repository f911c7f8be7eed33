/*
 * Maps a point in a frameless window to the resize edge under it, using a band kResizeBorder deep
 * along each side and corners that reach kResizeCorner along the sides.
 */
#include "window/resize_edge.hpp"

namespace quor::window {

std::optional<ResizeEdge> resize_edge_at(double x, double y, double width, double height) {
    if (x < 0 || y < 0 || x >= width || y >= height) return std::nullopt;
    const bool left = x < kResizeBorder, right = x >= width - kResizeBorder;
    const bool top = y < kResizeBorder, bottom = y >= height - kResizeBorder;
    if (!left && !right && !top && !bottom) return std::nullopt;
    // Near a corner along either side counts as the corner.
    const bool near_left = x < kResizeCorner, near_right = x >= width - kResizeCorner;
    const bool near_top = y < kResizeCorner, near_bottom = y >= height - kResizeCorner;
    // North wins over south and west over east where bands overlap. In a 200×100 window, (3, 10)
    // lies in the left band within 16 of the top, so it is NorthWest.
    const bool north = top || ((left || right) && near_top);
    const bool south = !north && (bottom || ((left || right) && near_bottom));
    const bool west = left || ((top || bottom) && near_left);
    const bool east = !west && (right || ((top || bottom) && near_right));
    if (north) return west ? ResizeEdge::NorthWest : east ? ResizeEdge::NorthEast : ResizeEdge::North;
    if (south) return west ? ResizeEdge::SouthWest : east ? ResizeEdge::SouthEast : ResizeEdge::South;
    return west ? ResizeEdge::West : ResizeEdge::East;
}

}  // namespace quor::window
