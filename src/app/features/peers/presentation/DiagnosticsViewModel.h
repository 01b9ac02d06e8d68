#pragma once

#include "common/utils/KeyedListModel.h"
#include "features/discovery/domain/DiscoveryFinding.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace qf {

class DiscoveryDiagnostics;
class ScreenServices;

struct FindingRow {
    QString key; // the cause's name
    QString text;
    QString advice;
    friend bool operator==(const FindingRow &, const FindingRow &) = default;
};

// The findings of the last check, in the interface language.
class FindingListModel : public KeyedListModel<FindingRow> {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role { CauseRole = Qt::UserRole + 1, TextRole, AdviceRole };
    using KeyedListModel::KeyedListModel;
    using KeyedListModel::setRows;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

// Why the peers screen is empty: checks while `active` (the first time it becomes active, and
// on checkAgain), then lists what it found with advice.
class DiagnosticsViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(bool available READ isAvailable NOTIFY stateChanged)
    Q_PROPERTY(bool running READ isRunning NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    Q_PROPERTY(QAbstractListModel *findings READ findings CONSTANT)

public:
    explicit DiagnosticsViewModel(QObject *parent = nullptr);
    ~DiagnosticsViewModel() override;

    // For tests and tools outside QML; QML gets them from the engine's ScreenServices.
    void attach(ScreenServices &services);

    bool isActive() const { return active_; }
    void setActive(bool active);
    // False when this system cannot be checked (no DNS-SD at all).
    bool isAvailable() const { return diagnostics_ != nullptr; }
    bool isRunning() const;
    // "Looking…" while checking, the all-clear when nothing was found, else empty.
    QString statusText() const;
    QAbstractListModel *findings() { return &findings_; }

    Q_INVOKABLE void checkAgain();

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void activeChanged();
    void stateChanged();

private:
    void showFindings();

    QPointer<ScreenServices> services_;
    std::unique_ptr<DiscoveryDiagnostics> diagnostics_;
    FindingListModel findings_;
    bool active_ = false;
    bool checked_ = false; // a check has finished since the last start
};

} // namespace qf
