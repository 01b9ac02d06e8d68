/*
 * Turns text into a square of module flags with libqrencode and draws that square into a greyscale
 * image. When encoding fails the code stays empty, and toImage() answers an empty code with a null
 * image.
 */
#include "common/utils/QrCode.h"

#include <memory>
#include <qrencode.h>

namespace qf {

QrCode QrCode::encode(const QString &text) {
    QrCode code;
    const QByteArray bytes = text.toUtf8();
    // QRcode_encodeData takes the bytes as they are: no 8-bit clean-up of the text, and no
    // trouble with NUL characters.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> encoded(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!encoded)
        return code;
    code.size_ = encoded->width;
    // Row by row, the order of libqrencode's data and the one isDark() computes its index for.
    code.modules_.resize(qsizetype(code.size_) * code.size_);
    for (qsizetype i = 0; i < code.modules_.size(); ++i)
        code.modules_[i] = (encoded->data[i] & 1) != 0; // bit 0: dark module
    return code;
}

QImage QrCode::toImage(int moduleSize) const {
    if (isEmpty() || moduleSize <= 0)
        return {};
    // The quiet zone counts on both sides: 21 modules at 4 pixels give (21 + 8) * 4 = 116 pixels.
    const int side = (size_ + 2 * quietZone) * moduleSize;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    for (int y = 0; y < size_; ++y) {
        for (int x = 0; x < size_; ++x) {
            if (!isDark(x, y))
                continue;
            for (int dy = 0; dy < moduleSize; ++dy) {
                // This format has one byte per pixel, so pixel offsets within a line are byte
                // offsets; scanLine() allows for padding between lines.
                uchar *line = image.scanLine((y + quietZone) * moduleSize + dy);
                std::fill_n(line + (x + quietZone) * moduleSize, moduleSize, uchar(0));
            }
        }
    }
    return image;
}

} // namespace qf
