/*
 * Encodes the text once when it changes and draws the stored code at each paint, scaled to the
 * item's current size.
 */
#include "common/widgets/QrCodeItem.h"

#include <QPainter>
#include <algorithm>

namespace qf {

QrCodeItem::QrCodeItem(QQuickItem *parent) : QQuickPaintedItem(parent) {
    // Modules stay sharp: whole pixels per module, no smoothing.
    setAntialiasing(false);
    setMipmap(false);
}

void QrCodeItem::setText(const QString &text) {
    if (text == text_)
        return;
    text_ = text;
    code_ = text.isEmpty() ? QrCode() : QrCode::encode(text);
    Q_EMIT textChanged();
    update();
}

QImage QrCodeItem::image() const {
    if (code_.isEmpty())
        return {};
    const int side = int(std::min(width(), height()));
    const int modules = code_.size() + 2 * QrCode::quietZone;
    // Integer division picks the scale: a side of 200 with 21 + 8 modules gives 6 pixels each and
    // a 174-pixel image. The scale never drops below 1, so in a very small item the image is
    // larger than the item.
    return code_.toImage(std::max(1, side / modules));
}

void QrCodeItem::paint(QPainter *painter) {
    const QImage code = image();
    if (code.isNull())
        return;
    const QPointF corner((width() - code.width()) / 2, (height() - code.height()) / 2);
    painter->drawImage(corner.toPoint(), code);
}

} // namespace qf
