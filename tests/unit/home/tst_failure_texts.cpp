// What the window says for a failure: a text of the interface language chosen by the failure's
// type, never the failure's own words (addresses, paths, a peer's answer).
#include "common/utils/Json.h"
#include "common/utils/OperationError.h"
#include "features/transfer/presentation/FailureTexts.h"
#include "l10n/LocaleResolution.h"
#include "platform/PlatformError.h"

#include <QTest>

using namespace qf;
using namespace Qt::StringLiterals;

// QTest::addColumn refuses at compile time a type that Qt's meta-type system has not been told
// about, so both column types that are not plain Qt or built-in ones are declared here. The macro
// must stand at global scope, outside any namespace, and before the first addColumn or QFETCH that
// uses the type.
Q_DECLARE_METATYPE(std::exception_ptr)
Q_DECLARE_METATYPE(std::optional<qf::SendErrorType>)

namespace {

// Builds the texts straight from the bundled catalogue of one locale and returns them by value,
// with no current language involved. That lets a test hold two languages side by side, as
// everyTypeInEveryLanguage does.
AppLocalizations textsOf(const QString &locale) { return AppLocalizations(Catalogue::bundled(locale)); }

// Written out by hand, because C++ offers no walk over an enum's values. A value added to the enum
// is not checked in the other languages until it is added here too; the same goes for the two
// lists below.
const QList<OperationErrorType> operationTypes = {
    OperationErrorType::other,       OperationErrorType::sharingUnavailable, OperationErrorType::downloadsUnavailable,
    OperationErrorType::storage,     OperationErrorType::damagedData,        OperationErrorType::deviceGone,
    OperationErrorType::fileMissing, OperationErrorType::emptyFile,          OperationErrorType::nothingToSend,
};

const QList<RemoteFilesErrorType> listingTypes = {
    RemoteFilesErrorType::other,    RemoteFilesErrorType::cannotConnect, RemoteFilesErrorType::timedOut,
    RemoteFilesErrorType::tooLarge, RemoteFilesErrorType::badStatus,     RemoteFilesErrorType::badListing,
};

// Besides its text, each type in this list has its name written and parsed back in
// everyTypeInEveryLanguage.
const QList<SendErrorType> sendTypes = {
    SendErrorType::other,        SendErrorType::declined,       SendErrorType::busy,          SendErrorType::noContent,
    SendErrorType::notSaved,     SendErrorType::deviceGone,     SendErrorType::cannotConnect, SendErrorType::timedOut,
    SendErrorType::disconnected, SendErrorType::fileUnreadable, SendErrorType::fileChanged,   SendErrorType::emptyFile,
    SendErrorType::incomplete,   SendErrorType::badAnswer,      SendErrorType::noSpace,
};

} // namespace

// Qt Test runs each slot once for every row that the slot with the same name plus _data has added.
// The first four pairs pin the exact English texts; the last pair only asks that the other
// languages have texts of their own. A changed English wording therefore has to be changed in the
// rows here as well.
class FailureTextsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void operationTexts_data() {
        // The enum travels as an int, which needs no meta-type declaration, and the test casts it
        // back before the call.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("other") << int(OperationErrorType::other) << u"Unknown error"_s;
        QTest::newRow("sharing unavailable")
            << int(OperationErrorType::sharingUnavailable) << u"Sharing is not available right now."_s;
        QTest::newRow("downloads unavailable")
            << int(OperationErrorType::downloadsUnavailable) << u"Downloads are not available right now."_s;
        // The compiler joins adjacent literals before the _s suffix applies, so the two pieces
        // make one QString. The space at the end of the first piece belongs to the text.
        QTest::newRow("storage") << int(OperationErrorType::storage)
                                 << u"This device's storage could not be read or written. Check free space and "
                                    u"permissions."_s;
        QTest::newRow("damaged data") << int(OperationErrorType::damagedData)
                                      << u"Data stored on this device is damaged."_s;
        QTest::newRow("device gone") << int(OperationErrorType::deviceGone)
                                     << u"The device is no longer on the network."_s;
        QTest::newRow("file missing") << int(OperationErrorType::fileMissing) << u"File not found"_s;
        QTest::newRow("empty file") << int(OperationErrorType::emptyFile) << u"Empty files cannot be sent."_s;
        QTest::newRow("nothing to send") << int(OperationErrorType::nothingToSend) << u"There is nothing to send."_s;
    }
    void operationTexts() {
        QFETCH(int, type);
        QFETCH(QString, text);
        QCOMPARE(display::operationErrorText(textsOf(u"en"_s), OperationErrorType(type)), text);
    }

    // The type travels with the exception from where it was thrown; other failures are typed by
    // what they are, and their words stay out of the text.
    void typesOfCaughtFailures_data() {
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<int>("type");
        // The message names a peer on purpose: if the failure's own words reached the text, the
        // second comparison in typesOfCaughtFailures would fail. The path and the address in the
        // rows below serve the same end.
        QTest::newRow("own type") << std::make_exception_ptr(
                                         OperationError(OperationErrorType::deviceGone, u"gone: peer-7"_s))
                                  << int(OperationErrorType::deviceGone);
        QTest::newRow("platform refusal")
            << std::make_exception_ptr(PlatformError(u"Cannot write /x/y: full"_s)) << int(OperationErrorType::storage);
        QTest::newRow("damaged document")
            << std::make_exception_ptr(FormatError(u"invalid JSON"_s)) << int(OperationErrorType::damagedData);
        QTest::newRow("anything else") << std::make_exception_ptr(std::runtime_error("boom at 10.0.0.5"))
                                       << int(OperationErrorType::other);
        // C++ can throw any copyable value. An int is not caught by a handler for std::exception,
        // so this row requires an answer for failures outside that hierarchy too.
        QTest::newRow("not an exception") << std::make_exception_ptr(42) << int(OperationErrorType::other);
        // A null pointer holds nothing to rethrow, and std::rethrow_exception must not be given
        // one. The expected answer is the same as for an unknown failure.
        QTest::newRow("none") << std::exception_ptr() << int(OperationErrorType::other);
    }
    void typesOfCaughtFailures() {
        QFETCH(std::exception_ptr, failure);
        QFETCH(int, type);
        QCOMPARE(int(operationErrorType(failure)), type);
        // The overload taking the caught failure must give exactly the text of the overload taking
        // the bare type. Since the second never sees the failure, equality proves that none of its
        // words were added.
        QCOMPARE(display::operationErrorText(textsOf(u"en"_s), failure),
                 display::operationErrorText(textsOf(u"en"_s), OperationErrorType(type)));
    }

    void listingTexts_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("cannot connect") << int(RemoteFilesErrorType::cannotConnect) << 0
                                        << u"Cannot connect to device. Make sure the app is running on the other "
                                           u"device."_s;
        QTest::newRow("timed out") << int(RemoteFilesErrorType::timedOut) << 0
                                   << u"The device did not answer in time."_s;
        QTest::newRow("too large") << int(RemoteFilesErrorType::tooLarge) << 0
                                   << u"The device's list of shared files is too large."_s;
        // Here the number is part of the text: 503 goes in as the status and has to come out in
        // "Server error: 503". The other rows pass 0, and their texts show no number.
        QTest::newRow("status") << int(RemoteFilesErrorType::badStatus) << 503 << u"Server error: 503"_s;
        QTest::newRow("bad listing") << int(RemoteFilesErrorType::badListing) << 0
                                     << u"The device's list of shared files could not be read."_s;
        QTest::newRow("other") << int(RemoteFilesErrorType::other) << 0 << u"Network error"_s;
    }
    void listingTexts() {
        QFETCH(int, type);
        QFETCH(int, status);
        QFETCH(QString, text);
        // Every row gets the same detail with an address and a port. The comparison is with the
        // whole text, so any trace of the detail would fail it.
        const RemoteFilesError error{u"Cannot connect to peer server at 10.0.0.5:8081"_s, RemoteFilesErrorType(type),
                                     status};
        QCOMPARE(display::remoteFilesErrorText(textsOf(u"en"_s), error), text);
    }

    // A failed send says why by its type; a record of an earlier version, without one, keeps
    // the message it was saved with.
    void sendTexts_data() {
        QTest::addColumn<std::optional<SendErrorType>>("type");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        // The typed rows all carry this message, yet expect a text without it: when a type is
        // present it wins over the saved message.
        const QString detail = u"Could not connect to the device: 10.0.0.5"_s;
        QTest::newRow("declined") << std::optional(SendErrorType::declined) << detail
                                  << u"The device did not accept the transfer"_s;
        QTest::newRow("cannot connect")
            << std::optional(SendErrorType::cannotConnect) << detail
            << u"Cannot connect to device. Make sure the app is running on the other device."_s;
        QTest::newRow("connection lost") << std::optional(SendErrorType::disconnected) << detail
                                         << u"The connection was lost during the transfer"_s;
        // The type comes from the HTTP status 507, Insufficient Storage, instead of being named.
        // The row thus checks the mapping from status to type together with the text.
        QTest::newRow("no space") << std::optional(sendErrorTypeOfStatus(507)) << detail
                                  << u"The device does not have enough free space for this file"_s;
        QTest::newRow("record of an earlier version") << std::optional<SendErrorType>() << detail << detail;
        // With neither a type nor a message the result is an empty text, not a general one.
        QTest::newRow("neither") << std::optional<SendErrorType>() << QString() << QString();
    }
    void sendTexts() {
        QFETCH(std::optional<SendErrorType>, type);
        QFETCH(QString, message);
        QFETCH(QString, text);
        TransferJob job;
        job.state = TransferState::failed;
        job.errorType = type;
        // A null message leaves errorMessage unset, which differs from setting it to an empty
        // string. The "neither" row depends on this to build a job that has no message at all.
        if (!message.isNull())
            job.errorMessage = message;
        QCOMPARE(display::sendFailureText(textsOf(u"en"_s), job), text);
    }

    // Every type reads in every interface language: a text of its own, not the English one that
    // a missing translation or a text written into the code would show.
    void everyTypeInEveryLanguage_data() {
        QTest::addColumn<QString>("locale");
        // English is left out because the test compares each text with the English one, and that
        // comparison would fail for English itself.
        for (const LocaleId &locale : supportedLocales())
            if (locale.name() != u"en"_s)
                QTest::newRow(qPrintable(locale.name())) << locale.name();
    }
    void everyTypeInEveryLanguage() {
        QFETCH(QString, locale);
        const AppLocalizations english = textsOf(u"en"_s);
        const AppLocalizations texts = textsOf(locale);
        for (OperationErrorType type : operationTypes) {
            const QString text = display::operationErrorText(texts, type);
            // An empty text would print nothing useful, so the message on failure is the number of
            // the type.
            QVERIFY2(!text.isEmpty(), qPrintable(QString::number(int(type))));
            // A text equal to the English one counts as untranslated. A translation that happens
            // to be spelt the same as the English would fail here as well.
            QVERIFY2(text != display::operationErrorText(english, type), qPrintable(text));
        }
        for (RemoteFilesErrorType type : listingTypes) {
            // Both languages get the same error with the same status, so a number shown in the
            // text cannot make the two differ; only the words can.
            const RemoteFilesError error{u"detail"_s, type, 500};
            const QString text = display::remoteFilesErrorText(texts, error);
            QVERIFY2(!text.isEmpty(), qPrintable(QString::number(int(type))));
            QVERIFY2(text != display::remoteFilesErrorText(english, error), qPrintable(text));
        }
        for (SendErrorType type : sendTypes) {
            const QString text = display::sendErrorText(texts, type);
            QVERIFY2(!text.isEmpty(), qPrintable(sendErrorTypeName(type)));
            QVERIFY2(text != display::sendErrorText(english, type), qPrintable(text));
            // Writing a type as its name and parsing it must give the same type back. Two types
            // sharing one name would fail here, since the parser can return only one of them.
            QCOMPARE(parseSendErrorType(sendErrorTypeName(type)), std::optional(type));
        }
    }
};

// The guiless main creates a QCoreApplication, so the test needs no display. The moc include after
// it is required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(FailureTextsTest)
#include "tst_failure_texts.moc"
