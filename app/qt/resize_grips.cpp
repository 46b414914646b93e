/*
 * Puts invisible grips along a frameless window's border and turns a press on one into a system
 * resize. ResizeGrips::place() asks the layout function for the areas that fit the current size,
 * rebuilds the widgets if the set of edges differs, then positions them. It must run after every
 * size or state change.
 */
#include "app/qt/resize_grips.h"

#include <QMouseEvent>
#include <QWindow>

#include "app/shell/window_frame.h"

namespace carrowen::app {
namespace {

Qt::CursorShape cursor_for(unsigned edges) {
    switch (edges) {
        case EDGE_TOP | EDGE_LEFT:
        case EDGE_BOTTOM | EDGE_RIGHT: return Qt::SizeFDiagCursor;
        case EDGE_TOP | EDGE_RIGHT:
        case EDGE_BOTTOM | EDGE_LEFT: return Qt::SizeBDiagCursor;
        case EDGE_LEFT:
        case EDGE_RIGHT: return Qt::SizeHorCursor;
        // Left with top or bottom alone.
        default: return Qt::SizeVerCursor;
    }
}

}  // namespace

ResizeGripWidget::ResizeGripWidget(QWidget* window, unsigned edges) : QWidget(window), edges_(edges) {
    setCursor(cursor_for(edges));
    // Nothing painted: the page shows through.
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
}

void ResizeGripWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // The cast passes the bits unchanged, so the EDGE_ values must equal those of Qt::Edge.
    if (QWindow* handle = window()->windowHandle()) handle->startSystemResize(Qt::Edges(static_cast<int>(edges_)));
    event->accept();
}

ResizeGrips::ResizeGrips(QWidget* window) : window_(window) {}

void ResizeGrips::place() {
    // Maximised or full screen gives an empty layout, which removes all grips below.
    const bool pullable = !(window_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
    const auto layout = pullable ? resize_grips({window_->width(), window_->height()}) : std::vector<ResizeGrip>{};
    bool same_grips = layout.size() == grips_.size();
    // Compared position by position, so a plain resize reuses the widgets and only moves them.
    for (std::size_t i = 0; same_grips && i < layout.size(); ++i) same_grips = grips_[i]->edges() == layout[i].edges;
    if (!same_grips) {
        // Only a window too small for every grip changes the set; the window owns the widgets.
        for (ResizeGripWidget* widget : grips_) widget->deleteLater();
        grips_.clear();
        for (const auto& grip : layout) grips_.push_back(new ResizeGripWidget(window_, grip.edges));
    }
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const FrameRect& area = layout[i].area;
        grips_[i]->setGeometry(area.x, area.y, area.width, area.height);
        // Children added to a window already visible stay hidden until shown.
        grips_[i]->show();
        grips_[i]->raise();
    }
}

}  // namespace carrowen::app
