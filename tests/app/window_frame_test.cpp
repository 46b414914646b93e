// The frameless window's frame: which edges each point pulls, and sizes that fit the screen.
#include "app/shell/window_frame.h"

#include <gtest/gtest.h>

namespace carrowen::app {
namespace {

struct PointCase {
    const char* label;
    int x;
    int y;
    unsigned edges;
};

TEST(WindowFrame, EachPointOfTheBorderPullsItsEdgesAndThePageNone) {
    const WindowSize size{1180, 780};
    const std::vector<PointCase> cases = {
        {"top-left corner", 0, 0, EDGE_TOP | EDGE_LEFT},
        {"top-left along the top", 15, 2, EDGE_TOP | EDGE_LEFT},
        {"top-left along the side", 3, 15, EDGE_TOP | EDGE_LEFT},
        {"top past the corner", 16, 0, EDGE_TOP},
        {"top middle, last row", 590, 5, EDGE_TOP},
        {"just below the top", 590, 6, 0},
        {"top-right corner", 1179, 0, EDGE_TOP | EDGE_RIGHT},
        {"top-right along the top", 1164, 5, EDGE_TOP | EDGE_RIGHT},
        {"the close button beside the corner", 1150, 20, 0},
        {"right side", 1175, 400, EDGE_RIGHT},
        {"left side", 0, 400, EDGE_LEFT},
        {"bottom side", 590, 779, EDGE_BOTTOM},
        {"bottom-left corner", 0, 779, EDGE_BOTTOM | EDGE_LEFT},
        {"bottom-left up the side", 5, 764, EDGE_BOTTOM | EDGE_LEFT},
        {"bottom-right corner", 1179, 779, EDGE_BOTTOM | EDGE_RIGHT},
        {"bottom-right along the bottom", 1164, 774, EDGE_BOTTOM | EDGE_RIGHT},
        {"inside the corner's L", 10, 10, 0},
        {"the page", 590, 390, 0},
        {"outside, left", -1, 400, 0},
        {"outside, below", 590, 780, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(resize_edges_at(c.x, c.y, size), c.edges) << c.label;
}

TEST(WindowFrame, GripsCoverTheBorderOnceAtEverySize) {
    for (const WindowSize size : {WindowSize{1180, 780}, WindowSize{960, 640}, WindowSize{20, 9}, WindowSize{3, 3}}) {
        const auto grips = resize_grips(size);
        for (int x = 0; x < size.width; ++x) {
            for (int y = 0; y < size.height; ++y) {
                int covering = 0;
                for (const auto& grip : grips) covering += grip.area.contains(x, y) ? 1 : 0;
                const int border = std::min({RESIZE_BORDER, size.width / 2, size.height / 2});
                const bool on_border =
                    x < border || y < border || x >= size.width - border || y >= size.height - border;
                ASSERT_EQ(covering, on_border ? 1 : 0) << size.width << "x" << size.height << " at " << x << "," << y;
            }
        }
    }
    EXPECT_TRUE(resize_grips({0, 0}).empty());
    EXPECT_TRUE(resize_grips({-5, 100}).empty());
}

struct SizeCase {
    const char* label;
    WindowSize available;
    WindowSize initial;
    WindowSize minimum;
};

TEST(WindowFrame, TheWindowOpensWithinTheScreen) {
    const std::vector<SizeCase> cases = {
        {"large screen", {1920, 1040}, {1180, 780}, {960, 640}},
        {"1366x768 laptop under a panel", {1366, 728}, {1180, 728}, {960, 640}},
        {"1280x720", {1280, 680}, {1180, 680}, {960, 640}},
        {"smaller than the minimum", {900, 600}, {900, 600}, {900, 600}},
        {"no screen known", {0, 0}, {1180, 780}, {960, 640}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(initial_window_size(c.available), c.initial) << c.label;
        EXPECT_EQ(minimum_window_size(c.available), c.minimum) << c.label;
    }
}

}  // namespace
}  // namespace carrowen::app
