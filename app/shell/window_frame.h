#pragma once
// The frame of the frameless window, which the system does not draw: where the window's
// edges and corners can be pulled to resize it, and a size that fits the screen it opens
// on. Pure, so the layout is tested without a window.

#include <vector>

namespace carrowen::app {

// Edges a grip pulls, combined for corners; the values of Qt::Edge.
enum WindowEdge : unsigned { EDGE_TOP = 0x1, EDGE_LEFT = 0x2, EDGE_RIGHT = 0x4, EDGE_BOTTOM = 0x8 };

inline constexpr int RESIZE_BORDER = 6;   // pixels along every side that pull that side
inline constexpr int RESIZE_CORNER = 16;  // pixels from a corner, along both of its sides, that pull both

struct WindowSize {
    int width = 0;
    int height = 0;
    bool operator==(const WindowSize&) const = default;
};

struct FrameRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
    bool operator==(const FrameRect&) const = default;
};

struct ResizeGrip {
    FrameRect area;
    unsigned edges = 0;
};

// The grips of a window of `size`: the four sides between the corners, and each corner as
// an L of two strips (so a corner takes no square bite out of the page, such as its close
// button). They do not overlap. A window smaller than two corners in a direction has its
// corners shortened to fit; an empty window has none.
std::vector<ResizeGrip> resize_grips(WindowSize size, int border = RESIZE_BORDER, int corner = RESIZE_CORNER);

// The edges that pulling at (x, y) of the window resizes; 0 inside the page or outside.
unsigned resize_edges_at(int x, int y, WindowSize size, int border = RESIZE_BORDER, int corner = RESIZE_CORNER);

inline constexpr WindowSize PREFERRED_WINDOW_SIZE{1180, 780};
inline constexpr WindowSize MINIMUM_WINDOW_SIZE{960, 640};

// The size the window opens at on a screen whose free area (without task bars and docks)
// is `available`: the preferred size, cut down to fit it, but never below the minimum.
WindowSize initial_window_size(WindowSize available);

// The minimum size, cut down to a screen smaller than it, so the window always fits.
WindowSize minimum_window_size(WindowSize available);

}  // namespace carrowen::app
