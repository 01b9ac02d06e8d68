#pragma once

#include "common/utils/KeyedListModel.h"
#include "features/discovery/domain/Peer.h"
#include "features/downloads/domain/RemoteFile.h"
#include "l10n/AppLocalizations.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

namespace qf {

class TransferScreenServices;

struct RemoteFileRow {
    QString key; // the item's id
    QString name;
    QString icon; // asset name: the text icon for a text, else the one the home screen picks from the name
    bool isText = false;
    bool isProtected = false;
    QString sizeText;
    bool selected = false;
    friend bool operator==(const RemoteFileRow &, const RemoteFileRow &) = default;
};

class RemoteFileRowsModel : public KeyedListModel<RemoteFileRow> {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, IconRole, IsTextRole, ProtectedRole, SizeTextRole, SelectedRole };
    using KeyedListModel::KeyedListModel;

    void setFiles(const QList<RemoteFile> &files, const QStringList &selection);
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

// What a download of "one", "selected" or "all" needs first; count 0 means there is nothing to
// download, name is that of a protected item. asksPin: a PIN dialog comes first;
// onePinForMany: it is the dialog that asks one PIN for several protected items.
struct DownloadPlan {
    Q_GADGET
    QML_VALUE_TYPE(downloadPlan)
    Q_PROPERTY(int count MEMBER count)
    Q_PROPERTY(int protectedCount MEMBER protectedCount)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(bool asksPin MEMBER asksPin)
    Q_PROPERTY(bool onePinForMany MEMBER onePinForMany)

public:
    int count = 0;
    int protectedCount = 0;
    QString name;
    bool asksPin = false;
    bool onePinForMany = false;
};

// One device's shared items: the listing, the selection and the download flows.
class PeerFilesViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QVariant peer READ peer WRITE setPeer NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool hasListing READ hasListing NOTIFY changed)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed)
    Q_PROPERTY(QAbstractItemModel *files READ files CONSTANT)

public:
    explicit PeerFilesViewModel(QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;
    void attach(TransferScreenServices &services, std::function<AppLocalizations()> texts);

    QVariant peer() const { return QVariant::fromValue(peer_); }
    void setPeer(const QVariant &peer);
    QString title() const;
    bool loading() const { return loading_; }
    QString errorText() const;
    bool hasListing() const { return listing_.has_value() && !listing_->isEmpty(); }
    int selectedCount() const { return int(selection_.size()); }
    QAbstractItemModel *files() { return &files_; }

    Q_INVOKABLE void fetch();
    Q_INVOKABLE void toggle(const QString &id);
    Q_INVOKABLE void setSelected(const QString &id, bool selected);

    // What a download of "one" (the item `id`), "selected" or "all" needs first.
    Q_INVOKABLE qf::DownloadPlan plan(const QString &mode, const QString &id = QString()) const;
    // Adds the downloads with the PIN for the protected ones; reports through succeeded/failed.
    Q_INVOKABLE void download(const QString &mode, const QString &id, const QString &pin);
    // The PIN dialogs: the trimmed PIN, or undefined when it is blank.
    Q_INVOKABLE QVariant pinChoice(const QString &typed) const;

Q_SIGNALS:
    void changed();
    void succeeded(const QString &title, const QString &message);
    void failed(const QString &title, const QString &message);

private:
    QList<RemoteFile> itemsFor(const QString &mode, const QString &id) const;
    void refreshRows();

    TransferScreenServices *services_ = nullptr;
    std::function<AppLocalizations()> texts_;
    Peer peer_;
    std::optional<QList<RemoteFile>> listing_;
    bool loading_ = true;
    // Made when the fetch fails, read in the language of the moment.
    std::function<QString(const AppLocalizations &)> error_;
    QStringList selection_; // in the order of ticking
    RemoteFileRowsModel files_;
    quint64 fetchToken_ = 0;
};

} // namespace qf
