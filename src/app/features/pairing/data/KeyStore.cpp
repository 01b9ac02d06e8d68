#include "features/pairing/data/KeyStore.h"

#include "common/utils/AtomicFile.h"
#include "main/Logger.h"
#include "platform/CredentialStore.h"
#include "platform/PlatformError.h"
#include "platform/PreferencesStore.h"
#include "platform/StandardDirectories.h"

#include <QFile>

namespace qf {

namespace {

// The stored private key text: from the credential store, or taken over from the plain
// preferences store where older installations left it.
std::optional<QString> readStoredPrivateKey(CredentialStore &credentials, PreferencesStore &preferences) {
    const QString name = QLatin1String(KeyStore::privateKeyName);
    if (auto stored = credentials.read(name))
        return stored;
    auto legacy = preferences.getString(name);
    if (!legacy)
        return std::nullopt;
    credentials.write(name, *legacy);
    preferences.remove(name);
    logger(lcPairing()).info(QStringLiteral("💾 Device key moved into the credential store"));
    return legacy;
}

} // namespace

KeyStore::KeyStore(CryptoBox box, QString trustedPeersPath)
    : box_(std::move(box)), trustedPeersPath_(std::move(trustedPeersPath)) {}

std::unique_ptr<KeyStore> KeyStore::initialize(CredentialStore &credentials, PreferencesStore &preferences,
                                               const StandardDirectories &directories) {
    const auto stored = readStoredPrivateKey(credentials, preferences);
    std::optional<CryptoBox> box;
    if (!stored) {
        box = CryptoBox::generate();
        credentials.write(QLatin1String(privateKeyName), QString::fromLatin1(box->extractPrivateKeyBytes().toBase64()));
    } else {
        const auto bytes = QByteArray::fromBase64Encoding(stored->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!bytes)
            throw FormatError(QStringLiteral("The stored device key is not valid Base64"));
        box = CryptoBox::fromPrivateKey(*bytes);
    }

    const QString folder = directories.documentsDirectory();
    if (folder.isEmpty())
        throw PlatformError(QStringLiteral("No documents folder for the trusted peers"));
    std::unique_ptr<KeyStore> store(new KeyStore(std::move(*box), folder + QLatin1Char('/') + QLatin1String(trustedPeersFileName)));
    store->loadTrustedPeers();
    return store;
}

void KeyStore::loadTrustedPeers() {
    peers_.clear();
    try {
        if (!QFile::exists(trustedPeersPath_))
            return;
        const QByteArray text = readWholeFile(trustedPeersPath_);
        if (text.isEmpty())
            return;
        const Json object = json::parseObject(text);
        for (const auto &[key, value] : object.items()) {
            TrustedPeer peer = TrustedPeer::fromJson(value);
            peer.peerId = json::toQString(key);
            peers_.append(peer);
        }
    } catch (const std::exception &) {
        logger(lcPairing()).error(QStringLiteral("❌ Trusted peers could not be read; none are trusted"), std::current_exception());
        peers_.clear();
    }
}

void KeyStore::saveTrustedPeers() const {
    Json object = Json::object();
    for (const TrustedPeer &peer : peers_)
        object[peer.peerId.toStdString()] = peer.toJson();
    writeFileAtomically(trustedPeersPath_, json::dump(object));
}

void KeyStore::trustPeer(const QString &peerId, const QString &name, const QByteArray &publicKey,
                         const QString &fingerprint) {
    const TrustedPeer peer{peerId, name, publicKey, fingerprint, LocalDateTime::now()};
    auto existing = std::find_if(peers_.begin(), peers_.end(), [&](const TrustedPeer &p) { return p.peerId == peerId; });
    if (existing != peers_.end())
        *existing = peer;
    else
        peers_.append(peer);
    saveTrustedPeers();
}

void KeyStore::untrustPeer(const QString &peerId) {
    peers_.removeIf([&](const TrustedPeer &p) { return p.peerId == peerId; });
    saveTrustedPeers();
}

} // namespace qf
