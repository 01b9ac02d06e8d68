/*
 * Works out the drawing from its arguments alone and paints nothing, so equal arguments give equal
 * lines and discs.
 */
#include "features/splash/presentation/NetworkGeometry.h"

#include <cmath>
#include <numbers>

namespace qf {

namespace {

// Replaces the colour's own alpha instead of scaling it; the clamp keeps the value in the range
// setAlphaF takes.
QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return color;
}

} // namespace

NetworkDrawing networkDrawing(const QSizeF &size, double progress, double rotation, const QColor &color) {
    constexpr int nodeCount = 6;
    const QPointF centre(size.width() / 2.0, size.height() / 2.0);
    // Only the width counts: an item 200 wide gets a ring of radius 70, whatever its height.
    const double radius = 0.35 * size.width();

    NetworkDrawing drawing;
    drawing.lineColor = withOpacity(color, 0.15 * progress);
    drawing.discColor = withOpacity(color, 0.3 * progress);

    QList<QPointF> nodes;
    for (int i = 0; i < nodeCount; ++i) {
        // Node 1 at rotation 0.25 stands at 60 + 90 = 150 degrees, clockwise on screen because y
        // grows downwards.
        const double angle = (i * 60.0 + rotation * 360.0) * std::numbers::pi / 180.0;
        nodes.append(centre + QPointF(radius * std::cos(angle), radius * std::sin(angle)));
    }
    for (int i = 0; i < nodeCount; ++i) {
        if (progress > 0.3)
            drawing.lines.append(QLineF(centre, nodes[i]));
        drawing.discs.append({nodes[i], 6.0 * progress});
        // The ring stays open between the last node and the first.
        if (i < nodeCount - 1 && progress > 0.6)
            drawing.lines.append(QLineF(nodes[i], nodes[i + 1]));
    }
    drawing.discs.append({centre, 8.0 * progress});
    return drawing;
}

} // namespace qf
