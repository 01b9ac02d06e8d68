/*
 * Defines the rows and list models behind the home screen's shared items and device cards. Each
 * row type has an `of` function that turns a domain object into display texts, a key that
 * identifies the row, and an equality that tells whether its content changed. The models take
 * whole lists and expose the rows' fields as named roles.
 */
#pragma once

#include "common/utils/KeyedListModel.h"
#include "common/utils/LocalDateTime.h"
#include "features/discovery/domain/Peer.h"
#include "features/transfer/domain/SharedFile.h"
#include "l10n/AppLocalizations.h"

namespace qf {

struct SharedItemRow {
    QString key; // the item's id
    QString name;
    QString icon;
    QString sizeText;
    QString agoText;
    bool isProtected = false;

    static SharedItemRow of(const AppLocalizations &texts, const SharedFile &item, const LocalDateTime &now);
    // Compares every field, so a row whose agoText moved on is unequal to its earlier self
    // although the key is the same.
    friend bool operator==(const SharedItemRow &, const SharedItemRow &) = default;
};

// This device's shared items; the relative times change row by row as time passes.
class SharedItemsModel : public KeyedListModel<SharedItemRow> {
    Q_OBJECT
public:
    // Starts above Qt::UserRole to stay clear of the roles Qt itself defines.
    enum Role { IdRole = Qt::UserRole + 1, NameRole, IconRole, SizeTextRole, AgoTextRole, ProtectedRole };
    using KeyedListModel::KeyedListModel;

    void setItems(const AppLocalizations &texts, const QList<SharedFile> &items, const LocalDateTime &now);
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

struct PeerCardRow {
    QString key; // the peer's id
    QString name;
    QString letter;
    QString address;
    Peer peer;

    static PeerCardRow of(const Peer &peer);
    // Compares the card's texts and, from the peer, only the port. A device that comes back at the
    // same address on another port is thus a different row, while a change in some other member of
    // Peer alone leaves the rows equal.
    friend bool operator==(const PeerCardRow &a, const PeerCardRow &b) {
        return a.key == b.key && a.name == b.name && a.letter == b.letter && a.address == b.address &&
               a.peer.httpPort == b.peer.httpPort;
    }
};

// Device cards: the first `limit` peers of discovery's list.
class PeerCardsModel : public KeyedListModel<PeerCardRow> {
    Q_OBJECT
public:
    // PeerRole carries the Peer itself; the others carry single texts.
    enum Role { IdRole = Qt::UserRole + 1, NameRole, LetterRole, AddressRole, PeerRole };
    using KeyedListModel::KeyedListModel;

    void setPeers(const QList<Peer> &peers, qsizetype limit);
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

} // namespace qf
