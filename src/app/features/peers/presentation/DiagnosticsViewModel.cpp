/*
 * Runs discovery checks for a screen and shows their findings as translated rows. Activation or
 * checkAgain() starts a check, the finished signal sets checked_, and showFindings() then rebuilds
 * the list and emits stateChanged(). Without a diagnostics object no check starts and the status
 * text stays empty.
 */
#include "features/peers/presentation/DiagnosticsViewModel.h"

#include "features/discovery/application/DiscoveryDiagnostics.h"
#include "features/discovery/presentation/DiscoveryFindingTexts.h"
#include "l10n/Localization.h"
#include "main/ScreenServices.h"

namespace qf {

QVariant FindingListModel::data(const QModelIndex &index, int role) const {
    const FindingRow *row = rowAt(index);
    if (!row)
        return {};
    switch (role) {
    case CauseRole: return row->key;
    case Qt::DisplayRole:
    case TextRole: return row->text;
    case AdviceRole: return row->advice;
    default: return {};
    }
}

QHash<int, QByteArray> FindingListModel::roleNames() const {
    return {{CauseRole, "cause"}, {TextRole, "text"}, {AdviceRole, "advice"}};
}

DiagnosticsViewModel::DiagnosticsViewModel(QObject *parent) : QObject(parent) {}

DiagnosticsViewModel::~DiagnosticsViewModel() = default;

void DiagnosticsViewModel::componentComplete() {
    attach(ScreenServices::of(this));
    // Rows hold finished texts, not causes to translate later, so a new language means building
    // them again.
    connect(&ScreenServices::localizationOf(this), &Localization::localeChanged, this,
            &DiagnosticsViewModel::showFindings);
}

void DiagnosticsViewModel::attach(ScreenServices &services) {
    services_ = &services;
    if (services.newDiscoveryDiagnostics)
        diagnostics_ = services.newDiscoveryDiagnostics(nullptr);
    if (!diagnostics_)
        return;
    // Availability has just changed from false to true, and QML learns of it only through this
    // signal.
    Q_EMIT stateChanged();
    connect(diagnostics_.get(), &DiscoveryDiagnostics::finished, this, [this] {
        checked_ = true;
        showFindings();
    });
    // The screen may have become active before the services were attached. setActive() could not
    // start a check then, so it is made up for here.
    if (active_)
        checkAgain();
}

void DiagnosticsViewModel::setActive(bool active) {
    if (active_ == active)
        return;
    active_ = active;
    Q_EMIT activeChanged();
    // The first time the screen is empty it checks by itself; after that only when asked.
    if (active_ && !checked_ && !isRunning())
        checkAgain();
}

bool DiagnosticsViewModel::isRunning() const { return diagnostics_ && diagnostics_->isRunning(); }

QString DiagnosticsViewModel::statusText() const {
    if (!diagnostics_)
        return {};
    const AppLocalizations texts = ScreenServices::localizationOf(this).current();
    if (isRunning())
        return texts.diagnosticsLooking();
    // The all-clear needs a finished check: an empty list alone also occurs before the first
    // check.
    return checked_ && findings_.rowCount() == 0 ? texts.diagnosticsNoProblem() : QString();
}

void DiagnosticsViewModel::checkAgain() {
    if (!diagnostics_ || isRunning())
        return;
    // Cleared before starting, so a language change during the run rebuilds an empty list and not
    // the previous findings.
    checked_ = false;
    findings_.setRows({});
    diagnostics_->start();
    Q_EMIT stateChanged();
}

void DiagnosticsViewModel::showFindings() {
    QList<FindingRow> rows;
    if (diagnostics_ && checked_) {
        const AppLocalizations texts = ScreenServices::localizationOf(this).current();
        for (const DiscoveryFinding &finding : diagnostics_->findings()) {
            const DiscoveryFindingText shown = discoveryFindingText(texts, finding);
            rows.append({discoveryCauseName(finding.cause), shown.text, shown.advice});
        }
    }
    // The rows go in before the signal, because statusText() looks at the row count when it is
    // read again.
    findings_.setRows(rows);
    Q_EMIT stateChanged();
}

} // namespace qf
