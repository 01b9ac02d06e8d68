/*
 * Tracks open questions by id and address, and answers by transfer key. open() and close() must be
 * paired, or the address keeps its slot; old answers are swept out whenever one is looked up or
 * stored.
 */
#include "features/transfer/data/server/PushQuestions.h"

#include <QRandomGenerator>

namespace qf::http {

namespace {

constexpr int idLength = 6;

QString randomId() {
    static constexpr char alphabet[] = "abcdefghijkmnpqrstuvwxyz23456789"; // no look-alikes
    QString id;
    // The size less one leaves out the terminating zero. Six picks from 32 characters give about a
    // billion ids.
    for (int i = 0; i < idLength; ++i)
        id += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof(alphabet) - 1))]);
    return id;
}

} // namespace

std::optional<QString> PushQuestions::open(const QString &address) {
    if (open_.size() >= limits_.total || perAddress_.value(address) >= limits_.perAddress)
        return std::nullopt;
    QString id;
    do
        id = randomId();
    while (open_.contains(id));
    open_.insert(id, address);
    ++perAddress_[address];
    return id;
}

void PushQuestions::close(const QString &id) {
    const auto found = open_.constFind(id);
    if (found == open_.cend())
        return;
    // Copied before the erase, which invalidates `found`. An unknown or already closed id returned
    // above, so closing twice does not lower the count twice.
    const QString address = *found;
    open_.erase(found);
    if (--perAddress_[address] <= 0)
        perAddress_.remove(address);
}

QString PushQuestions::transferKey(const QString &senderId, const QString &address, const QString &transferId) {
    // Sent texts may hold any character but a line break, which header values cannot carry.
    return senderId + QLatin1Char('\n') + address + QLatin1Char('\n') + transferId;
}

void PushQuestions::forgetOld() {
    const qint64 current = now();
    // An answer exactly rememberMs old is still kept.
    for (auto it = answers_.begin(); it != answers_.end();)
        it = current - it->at > limits_.rememberMs ? answers_.erase(it) : std::next(it);
}

std::optional<bool> PushQuestions::rememberedAnswer(const QString &key) {
    forgetOld();
    const auto found = answers_.find(key);
    if (found == answers_.end())
        return std::nullopt;
    found->at = now();
    return found->accepted;
}

void PushQuestions::remember(const QString &key, bool accepted) {
    forgetOld();
    // Replacing the answer of a known key needs no room, so nothing is evicted for it.
    if (!answers_.contains(key) && answers_.size() >= limits_.rememberedTransfers) {
        // Full: the answer used longest ago goes.
        auto oldest = answers_.begin();
        for (auto it = answers_.begin(); it != answers_.end(); ++it)
            if (it->at < oldest->at)
                oldest = it;
        answers_.erase(oldest);
    }
    answers_.insert(key, {accepted, now()});
}

} // namespace qf::http
