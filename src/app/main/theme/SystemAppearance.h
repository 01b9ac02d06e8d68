#pragma once

#include <QObject>

namespace qf {

// Whether the desktop prefers dark colours, with a signal when that changes.
class SystemAppearance : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool prefersDark() const = 0;

Q_SIGNALS:
    void changed();
};

// Reads the preference from the application palette that the desktop's platform theme sets.
class PaletteAppearance : public SystemAppearance {
    Q_OBJECT
public:
    explicit PaletteAppearance(QObject *parent = nullptr);
    bool prefersDark() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace qf
