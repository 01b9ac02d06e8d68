/*
 * Decides when a PIN is needed and whether the typed one counts; the functions keep no state.
 */
#include "features/transfer/presentation/PinDecisions.h"

namespace qf::pins {

std::optional<QString> typed(const QString &text) {
    const QString pin = text.trimmed();
    return pin.isEmpty() ? std::nullopt : std::optional<QString>(pin);
}

std::optional<QString> shareChoice(bool protect, const QString &text) {
    // The empty string is a valid answer here, unlike nullopt, which means a blank PIN.
    if (!protect)
        return QString();
    return typed(text);
}

PinQuestion questionFor(int protectedCount) {
    if (protectedCount <= 0)
        return PinQuestion::none;
    return protectedCount == 1 ? PinQuestion::oneItem : PinQuestion::manyItems;
}

bool retryAsksPin(const DownloadTask &task) { return task.status == DownloadStatus::failed && task.isPinError; }

} // namespace qf::pins
