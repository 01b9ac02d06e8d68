#pragma once

#include <QColor>
#include <QLineF>
#include <QList>
#include <QSizeF>

namespace qf {

struct NetworkDisc {
    QPointF centre;
    double radius = 0;
    friend bool operator==(const NetworkDisc &, const NetworkDisc &) = default;
};

// What the splash screen's network drawing paints, in painting order: lines stroked
// lineWidth wide in lineColor, then discs filled in discColor.
struct NetworkDrawing {
    static constexpr double lineWidth = 2.0;
    QList<QLineF> lines;
    QList<NetworkDisc> discs; // the six nodes, then the centre
    QColor lineColor;
    QColor discColor;
};

// Six nodes on a ring around the centre, turned by rotation (a fraction of a full turn). The
// drawing fades and grows with progress; spokes appear above 0.3, five ring sides above 0.6.
NetworkDrawing networkDrawing(const QSizeF &size, double progress, double rotation, const QColor &color);

} // namespace qf
