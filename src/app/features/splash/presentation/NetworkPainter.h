#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace qf {

// Paints the splash screen's network of devices over its whole area.
class NetworkPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(double turn READ turn WRITE setTurn NOTIFY turnChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit NetworkPainter(QQuickItem *parent = nullptr);

    void paint(QPainter *painter) override;

    double progress() const { return progress_; }
    void setProgress(double progress);
    // The network's rotation as a fraction of a full turn (the item itself does not turn).
    double turn() const { return turn_; }
    void setTurn(double turn);
    QColor color() const { return color_; }
    void setColor(const QColor &color);

Q_SIGNALS:
    void progressChanged();
    void turnChanged();
    void colorChanged();

private:
    double progress_ = 0;
    double turn_ = 0;
    QColor color_;
};

} // namespace qf
