/*
 * Finds or creates the device key at start-up and keeps the list of trusted peers in a JSON file.
 * initialize() works out the file's path, loadDeviceKey() picks the key from the credential store,
 * the old preferences entry or a fresh one, and a callback then builds the store, loads the peers
 * and hands it to the caller. Later changes edit the list in memory and rewrite the whole file. A
 * damaged key ends start-up with an error when the credential store could be read, while damaged
 * peer entries are skipped.
 */
#include "features/pairing/data/KeyStore.h"

#include "common/utils/AtomicFile.h"
#include "common/utils/DamagedCopy.h"
#include "main/Logger.h"
#include "platform/CredentialStore.h"
#include "platform/PlatformError.h"
#include "platform/PreferencesStore.h"
#include "platform/StandardDirectories.h"

#include <QFile>
#include <QMetaObject>

namespace qf {

namespace {

using Place = DamagedDeviceKeyError::Place;

// Result of the key search. For a key that lives only for this run, failure holds the exception
// for the log and ephemeralReason its text for the finished KeyStore; both are empty for a key the
// credential store holds.
struct DeviceKey {
    CryptoBox box;
    QString ephemeralReason; // empty when the key is kept in the credential store
    std::exception_ptr failure;
};

// Turns stored Base64 text into a key pair. Bad Base64 and bytes that CryptoBox rejects both end
// as DamagedDeviceKeyError carrying the place, so the receiver can tell which stored copy is bad.
CryptoBox decodeKey(const QString &text, Place place) {
    const auto bytes = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        throw DamagedDeviceKeyError(place, QStringLiteral("The stored device key is not valid Base64"));
    try {
        return CryptoBox::fromPrivateKey(*bytes);
    } catch (const FormatError &e) {
        throw DamagedDeviceKeyError(place,
                                    QStringLiteral("The stored device key is damaged: ") + QString::fromUtf8(e.what()));
    }
}

// A private key in the clear must not stay in the preferences file once the credential store
// holds the key in use; a failed removal is tried again at the next start.
void dropLegacyKey(PreferencesStore &preferences) {
    // No exception may leave here: the callers still have to call ready afterwards, and start-up
    // would get no answer from them if that were skipped.
    try {
        preferences.remove(QLatin1String(KeyStore::privateKeyName));
    } catch (...) {
        logger(lcPairing())
            .warning(QStringLiteral("⚠️ Could not remove the old device key from the preferences"),
                     std::current_exception());
    }
}

DeviceKey ephemeral(CryptoBox box, const std::exception_ptr &failure) {
    return {std::move(box), Logger::describe(failure), failure};
}

// Answers with the device key, or without one and with the damage that stops start-up.
using KeyReady = std::function<void(std::optional<DeviceKey> key, std::exception_ptr damaged)>;

// The credential store reports trouble as text; wrapping it in an exception lets that text take
// the same route to the log as a thrown failure.
std::exception_ptr unreachable(const QString &reason) { return std::make_exception_ptr(PlatformError(reason)); }

// Without a reachable credential store: the old key from the preferences if it is good, else a
// new one, for this run only; nothing stored is changed.
DeviceKey withoutCredentialStore(const std::optional<QString> &legacy, const std::exception_ptr &failure) {
    if (legacy) {
        // Damage is only logged here and a new key takes over for this run. With a reachable
        // credential store the same damaged text stops start-up instead, see loadDeviceKey().
        try {
            return ephemeral(decodeKey(*legacy, Place::preferences), failure);
        } catch (const FormatError &) {
            logger(lcPairing())
                .warning(QStringLiteral("⚠️ The old device key in the preferences is damaged"),
                         std::current_exception());
        }
    }
    return ephemeral(CryptoBox::generate(), failure);
}

// Puts a key into the credential store; a store that refuses leaves the key for this run only.
// A key taken over from the preferences leaves them once the credential store holds it.
void storeKey(CredentialStore &credentials, PreferencesStore &preferences, QObject *context, CryptoBox box,
              const QString &text, bool takenOver, KeyReady ready) {
    // The callback runs later, so it owns copies of the key and of ready. Only preferences is held
    // by reference and has to live until then.
    credentials.writeAsync(
        QLatin1String(KeyStore::privateKeyName), text, context,
        [&preferences, box, takenOver, ready](std::optional<QString> error) {
            // A refused write returns before dropLegacyKey(), so a key taken over from the
            // preferences is still there for the next start to try again.
            if (error)
                return ready(ephemeral(box, unreachable(*error)), nullptr);
            if (takenOver) {
                dropLegacyKey(preferences);
                logger(lcPairing()).info(QStringLiteral("💾 Device key moved into the credential store"));
            }
            ready(DeviceKey{box, {}, nullptr}, nullptr);
        });
}

// The device key from the credential store, else taken over from the preferences store where
// older installations left it, else a new one. When the credential store cannot be reached, the
// key lives in memory for this run and nothing stored is changed, so the next start finds the
// stored identity again. `preferences` must outlive `context`.
void loadDeviceKey(CredentialStore *credentials, PreferencesStore &preferences, QObject *context, KeyReady ready) {
    // Read before the credential store is asked, because each later branch needs to know whether
    // an old key exists.
    const std::optional<QString> legacy = preferences.getString(QLatin1String(KeyStore::privateKeyName));
    if (!credentials) {
        const DeviceKey key =
            withoutCredentialStore(legacy, unreachable(QStringLiteral("This system has no credential store")));
        // The key is already known here, but the answer is queued so that ready runs after the
        // caller has returned, as it does on the asynchronous path. If context is destroyed first,
        // Qt drops the call.
        QMetaObject::invokeMethod(
            context, [key, ready] { ready(key, nullptr); }, Qt::QueuedConnection);
        return;
    }
    credentials->readAsync(QLatin1String(KeyStore::privateKeyName), context,
                           [credentials, &preferences, context, legacy, ready](std::optional<QString> stored,
                                                                               std::optional<QString> error) {
                               // An error says nothing about whether a key is stored, so it must
                               // be handled before the test for a missing one. Otherwise a locked
                               // keyring would look empty and a new key would be written to it.
                               if (error)
                                   return ready(withoutCredentialStore(legacy, unreachable(*error)), nullptr);
                               // With both copies present the credential store wins and nothing is
                               // taken over; the old copy is only removed further down.
                               const bool takeOver = !stored && legacy;
                               std::optional<CryptoBox> box;
                               try {
                                   if (stored)
                                       box = decodeKey(*stored, Place::credentialStore);
                                   else if (legacy)
                                       box = decodeKey(*legacy, Place::preferences);
                               } catch (const DamagedDeviceKeyError &) {
                                   // A damaged key is never replaced silently, as that would
                                   // change the device's identity. The old copy in the preferences
                                   // is not tried as a substitute and stays where it is, since its
                                   // removal comes after decoding.
                                   return ready(std::nullopt, std::current_exception());
                               }
                               if (stored) {
                                   if (legacy)
                                       dropLegacyKey(preferences);
                                   return ready(DeviceKey{*box, {}, nullptr}, nullptr);
                               }
                               // Reached without a box only when neither place held a key, which
                               // is the first start.
                               if (!box)
                                   box = CryptoBox::generate();
                               // A key taken over is stored as the exact text that was just
                               // decoded. A new one is written as Base64, the form decodeKey()
                               // expects at the next start.
                               const QString text =
                                   takeOver ? *legacy : QString::fromLatin1(box->extractPrivateKeyBytes().toBase64());
                               storeKey(*credentials, preferences, context, *box, text, takeOver, ready);
                           });
}

} // namespace

KeyStore::KeyStore(CryptoBox box, QString ephemeralReason, QString trustedPeersPath)
    : box_(std::move(box)), ephemeralReason_(std::move(ephemeralReason)),
      trustedPeersPath_(std::move(trustedPeersPath)) {}

void KeyStore::initialize(CredentialStore *credentials, PreferencesStore &preferences,
                          const StandardDirectories &directories, QObject *context, Ready done) {
    // Failures thrown while setting up go to done through the queue as well, so the caller sees
    // neither an exception nor an answer before this call returns.
    try {
        const QString folder = directories.documentsDirectory();
        // Tested before the key is loaded, so a system without the folder gets no new key written
        // to its credential store.
        if (folder.isEmpty())
            throw PlatformError(QStringLiteral("No documents folder for the trusted peers"));
        const QString peersPath = folder + QLatin1Char('/') + QLatin1String(trustedPeersFileName);
        // Runs once the key search is over. A missing key means damage, and the caller then gets
        // that failure and no store.
        const auto keyRead = [peersPath, done](std::optional<DeviceKey> key, std::exception_ptr damaged) {
            if (!key)
                return done(nullptr, damaged);
            if (key->failure)
                logger(lcPairing())
                    .warning(
                        QStringLiteral("⚠️ Keyring unavailable: the device key is kept in memory for this run"),
                        key->failure);
            // keyIsEphemeral() judges by the reason being non-empty. A failure whose description
            // is empty would make a temporary key look permanent, so it gets a general text.
            if (key->ephemeralReason.isEmpty() && key->failure)
                key->ephemeralReason = QStringLiteral("The credential store cannot be reached");
            // The constructor is private, which rules out std::make_unique.
            std::unique_ptr<KeyStore> store(new KeyStore(std::move(key->box), key->ephemeralReason, peersPath));
            store->loadTrustedPeers();
            done(std::move(store), nullptr);
        };
        loadDeviceKey(credentials, preferences, context, keyRead);
    } catch (...) {
        QMetaObject::invokeMethod(
            context, [done, failure = std::current_exception()] { done(nullptr, failure); }, Qt::QueuedConnection);
    }
}

// Fills peers_ from the file without letting read or format errors out, so start-up goes on with
// the peers that could be loaded. A missing or empty file simply means that nobody is trusted yet.
void KeyStore::loadTrustedPeers() {
    peers_.clear();
    QByteArray text;
    try {
        if (!QFile::exists(trustedPeersPath_))
            return;
        text = readWholeFile(trustedPeersPath_);
    } catch (const std::exception &) {
        logger(lcPairing())
            .error(QStringLiteral("❌ Trusted peers could not be read; none are trusted"), std::current_exception());
        // The file exists but its content is unknown. Saving the empty list now would wipe it, so
        // saveTrustedPeers() refuses for the rest of this run.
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
            // The inner try keeps the loop going: with three entries of which the second is
            // malformed, the first and third are still loaded and damaged is set.
            try {
                TrustedPeer peer = TrustedPeer::fromJson(value);
                // The object's key overrides the peerId inside the entry, though fromJson() still
                // requires that field. An entry under "a" that says "b" is loaded as "a".
                peer.peerId = json::toQString(key);
                peers_.append(peer);
            } catch (const FormatError &) {
                damaged = true;
                logger(lcPairing())
                    .warning(QStringLiteral("⚠️ Skipped a damaged trusted peer: ") + json::toQString(key),
                             std::current_exception());
            }
        }
    } catch (const FormatError &) {
        damaged = true;
        logger(lcPairing())
            .error(QStringLiteral("❌ Trusted peers file is damaged; none are trusted"), std::current_exception());
    }
    if (damaged) {
        try {
            // The copy is made from the bytes already read. Once it exists, later saves may
            // replace the file; if it fails, the file is locked against saving instead.
            const QString copy = keepDamagedFileCopy(trustedPeersPath_, text);
            logger(lcPairing()).warning(QStringLiteral("⚠️ Damaged trusted peers file kept as ") + copy);
        } catch (...) {
            logger(lcPairing())
                .error(QStringLiteral("❌ Could not keep a copy of the damaged trusted peers file"),
                       std::current_exception());
            fileMustStay_ = true;
        }
    }
}

void KeyStore::saveTrustedPeers() const {
    // Checked before anything is written, so trusting and untrusting both throw while the file is
    // locked and its bytes stay as they are.
    if (fileMustStay_)
        throw PlatformError(QStringLiteral("The trusted peers file could not be read or kept; it is not overwritten"));
    Json object = Json::object();
    for (const TrustedPeer &peer : peers_)
        object[peer.peerId.toStdString()] = peer.toJson();
    // The full list is written on each save, so an entry absent from peers_ is absent from the
    // file afterwards.
    writeFileAtomically(trustedPeersPath_, json::dump(object));
}

void KeyStore::trustPeer(const QString &peerId, const QString &name, const QByteArray &publicKey,
                         const QString &fingerprint, bool unverified) {
    // Built anew each time, so trusting a known id again also renews its trust time and overwrites
    // the unverified flag with the value passed now.
    const TrustedPeer peer{peerId, name, publicKey, fingerprint, LocalDateTime::now(), unverified};
    auto existing =
        std::find_if(peers_.begin(), peers_.end(), [&](const TrustedPeer &p) { return p.peerId == peerId; });
    if (existing != peers_.end())
        *existing = peer;
    else
        peers_.append(peer);
    saveTrustedPeers();
}

void KeyStore::untrustPeer(const QString &peerId) {
    // An unknown id removes nothing, yet the file is still rewritten.
    peers_.removeIf([&](const TrustedPeer &p) { return p.peerId == peerId; });
    saveTrustedPeers();
}

} // namespace qf
