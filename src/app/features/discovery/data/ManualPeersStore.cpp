/*
 * Reads and writes the list of hand-added devices as one JSON array. Each change reads the whole
 * file through `peers`, alters the list in memory and hands it to `write`, which replaces the
 * file; when nothing changed, the file is left alone. Because an unreadable file counts as an
 * empty list, the next `add` writes over it, which is why `peers` first sets a copy aside.
 */
#include "features/discovery/data/ManualPeersStore.h"

#include "common/utils/AtomicFile.h"
#include "common/utils/DamagedCopy.h"
#include "main/Logger.h"

#include <QFile>
#include <QFileInfo>

namespace qf {

using namespace Qt::StringLiterals;

QList<ManualPeer> ManualPeersStore::peers() const {
    QList<ManualPeer> peers;
    QByteArray text;
    try {
        if (!QFile::exists(filePath_))
            return peers;
        // Checked before reading, so an oversized file is not loaded into memory.
        if (QFileInfo(filePath_).size() > maxFileBytes)
            throw FormatError(u"the file is larger than %1 bytes"_s.arg(maxFileBytes));
        text = readWholeFile(filePath_);
        // An empty file is an empty list, not damage, and causes no error or copy.
        if (text.trimmed().isEmpty())
            return peers;
        const Json list = json::parse(text, 4);
        if (!list.is_array())
            throw FormatError(u"the file does not hold a list"_s);
        for (const Json &entry : list) {
            if (peers.size() >= maxPeers)
                break;
            try {
                ManualPeer peer = ManualPeer::fromJson(entry);
                // Of two entries with the same address the earlier one wins, so an address
                // identifies one device in the list.
                const bool known = std::any_of(peers.begin(), peers.end(),
                                               [&](const ManualPeer &p) { return p.address == peer.address; });
                if (!known)
                    peers.append(std::move(peer));
            } catch (const FormatError &) {
                logger(lcDiscovery())
                    .warning(u"⚠️ Skipped a damaged device added by address"_s, std::current_exception());
            }
        }
    } catch (...) {
        logger(lcDiscovery())
            .error(u"❌ The devices added by address could not be read; none are listed"_s, std::current_exception());
        // Still empty when the file was too large or could not be read; then there is nothing to
        // copy.
        if (!text.isEmpty()) {
            try {
                keepDamagedFileCopy(filePath_, text);
            } catch (...) {
                logger(lcDiscovery())
                    .warning(u"⚠️ Could not keep a copy of "_s + filePath_, std::current_exception());
            }
        }
        // Drops entries already gathered, so a failure does not pass for a shorter list.
        return {};
    }
    return peers;
}

bool ManualPeersStore::add(const ManualAddress &address, const LocalDateTime &now) {
    QList<ManualPeer> all = peers();
    if (std::any_of(all.begin(), all.end(), [&](const ManualPeer &p) { return p.address == address; }))
        return false;
    // Comes after the duplicate check: adding a known address to a full list returns false instead
    // of throwing.
    if (all.size() >= maxPeers)
        throw std::length_error("Too many devices added by address");
    ManualPeer peer;
    peer.address = address;
    peer.addedAt = now;
    all.append(peer);
    write(all);
    return true;
}

bool ManualPeersStore::remove(const QString &addressOrId) {
    QList<ManualPeer> all = peers();
    // The text is compared with both address and id, and each match goes, so several entries
    // sharing an id are removed together.
    const qsizetype removed = all.removeIf(
        [&](const ManualPeer &p) { return p.address.toString() == addressOrId || p.peerId() == addressOrId; });
    if (removed == 0)
        return false;
    write(all);
    return true;
}

bool ManualPeersStore::remember(const ManualPeer &learned) {
    QList<ManualPeer> all = peers();
    for (ManualPeer &peer : all) {
        if (peer.address != learned.address)
            continue;
        // Starts from the entry just read and takes over the learned values alone, so `addedAt`
        // stays as stored.
        ManualPeer updated = peer;
        updated.id = learned.id;
        updated.name = learned.name;
        updated.fingerprint = learned.fingerprint;
        updated.claimedKey = learned.claimedKey;
        if (updated == peer)
            return false;
        peer = updated;
        write(all);
        return true;
    }
    // A device removed while its probe ran is not brought back.
    return false;
}

void ManualPeersStore::write(const QList<ManualPeer> &peers) const {
    Json list = Json::array();
    for (const ManualPeer &peer : peers)
        list.push_back(peer.toJson());
    writeFileAtomically(filePath_, json::dump(list));
}

} // namespace qf
