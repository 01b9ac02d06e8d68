/*
 * Converts shared items and peers into rows of ready-made display texts and serves them to QML by
 * role. setItems and setPeers build a complete new list and pass it to the base class through
 * setRows; data then answers from the stored row without formatting anything. A new role needs an
 * enum value, a case in data and a name in roleNames, or QML cannot read it.
 */
#include "features/home/presentation/HomeModels.h"

#include "features/transfer/presentation/DisplayTexts.h"

namespace qf {

SharedItemRow SharedItemRow::of(const AppLocalizations &texts, const SharedFile &item, const LocalDateTime &now) {
    // Filled by position, so the order must follow the fields of SharedItemRow.
    return {item.id,
            item.name,
            display::sharedFileIcon(item.name),
            display::byteSize(item.size),
            display::sharedAgo(texts, item.sharedAt, now),
            item.isProtected()};
}

// The age text is fixed when the row is built, so it moves on only when this is called again with
// a later `now`.
void SharedItemsModel::setItems(const AppLocalizations &texts, const QList<SharedFile> &items,
                                const LocalDateTime &now) {
    QList<SharedItemRow> next;
    next.reserve(items.size());
    for (const SharedFile &item : items)
        next.append(SharedItemRow::of(texts, item, now));
    setRows(next);
}

QVariant SharedItemsModel::data(const QModelIndex &index, int role) const {
    const SharedItemRow *row = rowAt(index);
    // An index without a row gives an invalid QVariant, as does an unknown role below.
    if (!row)
        return {};
    switch (role) {
    case IdRole: return row->key;
    // Falls through to the name, so a view that asks only for the display role still shows
    // something useful.
    case Qt::DisplayRole:
    case NameRole: return row->name;
    case IconRole: return row->icon;
    case SizeTextRole: return row->sizeText;
    case AgoTextRole: return row->agoText;
    case ProtectedRole: return row->isProtected;
    default: return {};
    }
}

QHash<int, QByteArray> SharedItemsModel::roleNames() const {
    return {{IdRole, "itemId"},         {NameRole, "name"},       {IconRole, "icon"},
            {SizeTextRole, "sizeText"}, {AgoTextRole, "agoText"}, {ProtectedRole, "isProtected"}};
}

PeerCardRow PeerCardRow::of(const Peer &peer) {
    return {peer.id, peer.name, display::avatarLetter(peer.name), peer.address, peer};
}

void PeerCardsModel::setPeers(const QList<Peer> &peers, qsizetype limit) {
    QList<PeerCardRow> next;
    // With 8 peers and a limit of 5 the first five are kept in order; a limit of 0 or less gives
    // an empty list.
    for (qsizetype i = 0; i < peers.size() && i < limit; ++i)
        next.append(PeerCardRow::of(peers[i]));
    setRows(next);
}

QVariant PeerCardsModel::data(const QModelIndex &index, int role) const {
    const PeerCardRow *row = rowAt(index);
    if (!row)
        return {};
    switch (role) {
    case IdRole: return row->key;
    case Qt::DisplayRole:
    case NameRole: return row->name;
    case LetterRole: return row->letter;
    case AddressRole: return row->address;
    // Hands the whole Peer to the delegate as one value, beside the texts made from it.
    case PeerRole: return QVariant::fromValue(row->peer);
    default: return {};
    }
}

QHash<int, QByteArray> PeerCardsModel::roleNames() const {
    return {
        {IdRole, "peerId"}, {NameRole, "name"}, {LetterRole, "letter"}, {AddressRole, "address"}, {PeerRole, "peer"}};
}

} // namespace qf
