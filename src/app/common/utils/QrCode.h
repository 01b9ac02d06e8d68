#pragma once

#include <QImage>
#include <QString>
#include <QVector>

namespace qf {

// A QR code as libqrencode makes it: the square of modules, dark or light, without the quiet
// zone around it.
class QrCode {
public:
    // Byte mode, error correction M, the smallest version that holds the text. An empty code
    // (size 0) for a text too long for any version.
    static QrCode encode(const QString &text);

    int size() const { return size_; }
    bool isEmpty() const { return size_ == 0; }
    bool isDark(int x, int y) const { return modules_[y * size_ + x]; }

    // Black on white, `moduleSize` pixels per module, with the quiet zone of four modules a
    // reader needs around it.
    QImage toImage(int moduleSize) const;

    static constexpr int quietZone = 4;

private:
    int size_ = 0;
    QVector<bool> modules_;
};

} // namespace qf
