#include "app/shell/window_frame.h"

#include <algorithm>

namespace carrowen::app {

std::vector<ResizeGrip> resize_grips(WindowSize size, int border, int corner) {
    const int w = size.width;
    const int h = size.height;
    if (w <= 0 || h <= 0 || border <= 0) return {};
    const int b = std::min({border, w / 2, h / 2});
    // A corner reaches at most to the middle of its side, and at least past the border.
    const int cx = std::max(b, std::min(corner, w / 2));
    const int cy = std::max(b, std::min(corner, h / 2));
    std::vector<ResizeGrip> grips = {
        // Corners: the strip along the top or bottom, then the one along the side below or above it.
        {{0, 0, cx, b}, EDGE_TOP | EDGE_LEFT},
        {{0, b, b, cy - b}, EDGE_TOP | EDGE_LEFT},
        {{w - cx, 0, cx, b}, EDGE_TOP | EDGE_RIGHT},
        {{w - b, b, b, cy - b}, EDGE_TOP | EDGE_RIGHT},
        {{0, h - b, cx, b}, EDGE_BOTTOM | EDGE_LEFT},
        {{0, h - cy, b, cy - b}, EDGE_BOTTOM | EDGE_LEFT},
        {{w - cx, h - b, cx, b}, EDGE_BOTTOM | EDGE_RIGHT},
        {{w - b, h - cy, b, cy - b}, EDGE_BOTTOM | EDGE_RIGHT},
        // Sides between the corners.
        {{cx, 0, w - 2 * cx, b}, EDGE_TOP},
        {{cx, h - b, w - 2 * cx, b}, EDGE_BOTTOM},
        {{0, cy, b, h - 2 * cy}, EDGE_LEFT},
        {{w - b, cy, b, h - 2 * cy}, EDGE_RIGHT},
    };
    std::erase_if(grips, [](const ResizeGrip& grip) { return grip.area.width <= 0 || grip.area.height <= 0; });
    return grips;
}

unsigned resize_edges_at(int x, int y, WindowSize size, int border, int corner) {
    for (const ResizeGrip& grip : resize_grips(size, border, corner))
        if (grip.area.contains(x, y)) return grip.edges;
    return 0;
}

WindowSize minimum_window_size(WindowSize available) {
    const auto fit = [](int wanted, int free) { return free > 0 ? std::min(wanted, free) : wanted; };
    return {fit(MINIMUM_WINDOW_SIZE.width, available.width), fit(MINIMUM_WINDOW_SIZE.height, available.height)};
}

WindowSize initial_window_size(WindowSize available) {
    const WindowSize minimum = minimum_window_size(available);
    const auto fit = [](int wanted, int free, int least) { return std::max(least, free > 0 ? std::min(wanted, free) : wanted); };
    return {fit(PREFERRED_WINDOW_SIZE.width, available.width, minimum.width),
            fit(PREFERRED_WINDOW_SIZE.height, available.height, minimum.height)};
}

}  // namespace carrowen::app
