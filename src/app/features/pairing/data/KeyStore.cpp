#include "features/pairing/data/KeyStore.h"

#include "common/utils/AtomicFile.h"
#include "common/utils/DamagedCopy.h"
#include "main/Logger.h"
#include "platform/CredentialStore.h"
#include "platform/PlatformError.h"
#include "platform/PreferencesStore.h"
#include "platform/StandardDirectories.h"

#include <QFile>

namespace qf {

namespace {

using Place = DamagedDeviceKeyError::Place;

struct DeviceKey {
    CryptoBox box;
    QString ephemeralReason; // empty when the key is kept in the credential store
    std::exception_ptr failure;
};

CryptoBox decodeKey(const QString &text, Place place) {
    const auto bytes = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        throw DamagedDeviceKeyError(place, QStringLiteral("The stored device key is not valid Base64"));
    try {
        return CryptoBox::fromPrivateKey(*bytes);
    } catch (const FormatError &e) {
        throw DamagedDeviceKeyError(place, QStringLiteral("The stored device key is damaged: ") + QString::fromUtf8(e.what()));
    }
}

// A private key in the clear must not stay in the preferences file once the credential store
// holds the key in use; a failed removal is tried again at the next start.
void dropLegacyKey(PreferencesStore &preferences) {
    try {
        preferences.remove(QLatin1String(KeyStore::privateKeyName));
    } catch (...) {
        logger(lcPairing()).warning(QStringLiteral("⚠️ Could not remove the old device key from the preferences"),
                                    std::current_exception());
    }
}

DeviceKey ephemeral(CryptoBox box, const std::exception_ptr &failure) {
    return {std::move(box), Logger::describe(failure), failure};
}

// The device key from the credential store, else taken over from the preferences store where
// older installations left it, else a new one. When the credential store cannot be reached, the
// key lives in memory for this run and nothing stored is changed, so the next start finds the
// stored identity again.
DeviceKey loadDeviceKey(CredentialStore *credentials, PreferencesStore &preferences) {
    const QString name = QLatin1String(KeyStore::privateKeyName);
    const std::optional<QString> legacy = preferences.getString(name);

    std::optional<QString> stored;
    std::exception_ptr unreachable;
    try {
        if (!credentials)
            throw PlatformError(QStringLiteral("This system has no credential store"));
        stored = credentials->read(name);
    } catch (const PlatformError &) {
        unreachable = std::current_exception();
    }

    if (stored) {
        CryptoBox box = decodeKey(*stored, Place::credentialStore);
        if (legacy)
            dropLegacyKey(preferences);
        return {std::move(box), {}, nullptr};
    }

    if (unreachable) {
        if (legacy) {
            try {
                return ephemeral(decodeKey(*legacy, Place::preferences), unreachable);
            } catch (const FormatError &) {
                logger(lcPairing()).warning(QStringLiteral("⚠️ The old device key in the preferences is damaged"),
                                            std::current_exception());
            }
        }
        return ephemeral(CryptoBox::generate(), unreachable);
    }

    if (legacy) {
        CryptoBox box = decodeKey(*legacy, Place::preferences);
        try {
            credentials->write(name, *legacy);
        } catch (const PlatformError &) {
            return ephemeral(std::move(box), std::current_exception());
        }
        dropLegacyKey(preferences);
        logger(lcPairing()).info(QStringLiteral("💾 Device key moved into the credential store"));
        return {std::move(box), {}, nullptr};
    }

    CryptoBox box = CryptoBox::generate();
    try {
        credentials->write(name, QString::fromLatin1(box.extractPrivateKeyBytes().toBase64()));
    } catch (const PlatformError &) {
        return ephemeral(std::move(box), std::current_exception());
    }
    return {std::move(box), {}, nullptr};
}

} // namespace

KeyStore::KeyStore(CryptoBox box, QString ephemeralReason, QString trustedPeersPath)
    : box_(std::move(box)), ephemeralReason_(std::move(ephemeralReason)), trustedPeersPath_(std::move(trustedPeersPath)) {}

std::unique_ptr<KeyStore> KeyStore::initialize(CredentialStore *credentials, PreferencesStore &preferences,
                                               const StandardDirectories &directories) {
    const QString folder = directories.documentsDirectory();
    if (folder.isEmpty())
        throw PlatformError(QStringLiteral("No documents folder for the trusted peers"));
    DeviceKey key = loadDeviceKey(credentials, preferences);
    if (key.failure)
        logger(lcPairing()).warning(QStringLiteral("⚠️ Keyring unavailable: the device key is kept in memory for this run"),
                                    key.failure);
    if (key.ephemeralReason.isEmpty() && key.failure)
        key.ephemeralReason = QStringLiteral("The credential store cannot be reached");
    std::unique_ptr<KeyStore> store(new KeyStore(std::move(key.box), key.ephemeralReason,
                                                 folder + QLatin1Char('/') + QLatin1String(trustedPeersFileName)));
    store->loadTrustedPeers();
    return store;
}

void KeyStore::loadTrustedPeers() {
    peers_.clear();
    QByteArray text;
    try {
        if (!QFile::exists(trustedPeersPath_))
            return;
        text = readWholeFile(trustedPeersPath_);
    } catch (const std::exception &) {
        logger(lcPairing()).error(QStringLiteral("❌ Trusted peers could not be read; none are trusted"), std::current_exception());
        fileMustStay_ = true;
        return;
    }
    if (text.isEmpty())
        return;

    // One damaged entry costs only itself; the file's bytes are kept before the next save
    // rewrites it.
    bool damaged = false;
    try {
        const Json object = json::parseObject(text);
        for (const auto &[key, value] : object.items()) {
            try {
                TrustedPeer peer = TrustedPeer::fromJson(value);
                peer.peerId = json::toQString(key);
                peers_.append(peer);
            } catch (const FormatError &) {
                damaged = true;
                logger(lcPairing()).warning(QStringLiteral("⚠️ Skipped a damaged trusted peer: ") + json::toQString(key),
                                            std::current_exception());
            }
        }
    } catch (const FormatError &) {
        damaged = true;
        logger(lcPairing()).error(QStringLiteral("❌ Trusted peers file is damaged; none are trusted"), std::current_exception());
    }
    if (damaged) {
        try {
            const QString copy = keepDamagedFileCopy(trustedPeersPath_, text);
            logger(lcPairing()).warning(QStringLiteral("⚠️ Damaged trusted peers file kept as ") + copy);
        } catch (...) {
            logger(lcPairing()).error(QStringLiteral("❌ Could not keep a copy of the damaged trusted peers file"),
                                      std::current_exception());
            fileMustStay_ = true;
        }
    }
}

void KeyStore::saveTrustedPeers() const {
    if (fileMustStay_)
        throw PlatformError(QStringLiteral("The trusted peers file could not be read or kept; it is not overwritten"));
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
