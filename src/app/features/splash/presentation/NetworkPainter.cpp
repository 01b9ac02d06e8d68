/*
 * Asks networkDrawing for a new drawing at each paint, then strokes its lines and fills its discs
 * over them. The setters store a value, signal it and request a repaint, so geometry is never kept
 * between paints.
 */
#include "features/splash/presentation/NetworkPainter.h"

#include "features/splash/presentation/NetworkGeometry.h"

#include <QPainter>

namespace qf {

NetworkPainter::NetworkPainter(QQuickItem *parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void NetworkPainter::paint(QPainter *painter) {
    const NetworkDrawing drawing = networkDrawing(size(), progress_, turn_, color_);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(drawing.lineColor, NetworkDrawing::lineWidth));
    painter->drawLines(drawing.lines);
    // Without this the line pen would also outline the discs.
    painter->setPen(Qt::NoPen);
    painter->setBrush(drawing.discColor);
    for (const NetworkDisc &disc : drawing.discs)
        painter->drawEllipse(disc.centre, disc.radius, disc.radius);
}

void NetworkPainter::setProgress(double progress) {
    if (progress_ == progress)
        return;
    progress_ = progress;
    Q_EMIT progressChanged();
    // Only schedules a paint, so several properties changed within one frame share a single
    // repaint.
    update();
}

void NetworkPainter::setTurn(double turn) {
    if (turn_ == turn)
        return;
    turn_ = turn;
    Q_EMIT turnChanged();
    update();
}

void NetworkPainter::setColor(const QColor &color) {
    if (color_ == color)
        return;
    color_ = color;
    Q_EMIT colorChanged();
    update();
}

} // namespace qf
