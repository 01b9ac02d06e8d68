#pragma once

#include "common/utils/QrCode.h"

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace qf {

// Shows the QR code of `text`, black on white with its quiet zone, as large as whole modules
// fit in the item. Nothing is drawn for an empty text.
class QrCodeItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool hasCode READ hasCode NOTIFY textChanged)

public:
    explicit QrCodeItem(QQuickItem *parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString &text);
    bool hasCode() const { return !code_.isEmpty(); }

    // What is painted, at the item's present size; for tests.
    Q_INVOKABLE QImage image() const;

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void textChanged();

private:
    QString text_;
    QrCode code_;
};

} // namespace qf
