#pragma once
// Resizing the frameless window from its edges and corners: thin widgets over the page
// along the window's border (window_frame.h says where), each handing a press to the
// system's own resize, which then follows the pointer as a framed window's border would.

#include <QWidget>
#include <vector>

namespace carrowen::app {

class ResizeGripWidget : public QWidget {
    Q_OBJECT
public:
    ResizeGripWidget(QWidget* window, unsigned edges);
    unsigned edges() const { return edges_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    unsigned edges_;
};

// Owned by the window they resize (Qt parents). Placed again whenever the window's size or
// state changes; hidden while it is maximised or full screen, when there is nothing to pull.
class ResizeGrips {
public:
    explicit ResizeGrips(QWidget* window);
    void place();
    const std::vector<ResizeGripWidget*>& grips() const { return grips_; }

private:
    QWidget* window_;
    std::vector<ResizeGripWidget*> grips_;
};

}  // namespace carrowen::app
