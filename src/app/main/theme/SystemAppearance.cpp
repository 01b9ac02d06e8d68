/*
 * Takes the desktop for dark when the palette's window colour is darker than its text.
 */
#include "main/theme/SystemAppearance.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace qf {

PaletteAppearance::PaletteAppearance(QObject *parent) : SystemAppearance(parent) {
    if (qApp)
        qApp->installEventFilter(this);
}

bool PaletteAppearance::prefersDark() const {
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

bool PaletteAppearance::eventFilter(QObject *watched, QEvent *event) {
    // A filter on the application also sees events of other objects; those are not reported, and
    // none are held back.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        Q_EMIT changed();
    return false;
}

} // namespace qf
