/*
 * Checks how download data is turned into text and JSON and back: byte sizes, listings sent by
 * another device, saved tasks, error texts and history entries. Most tests come in pairs, where a
 * slot ending in _data fills a table and the slot of the same name runs once per row. Two builders
 * supply the starting values, a task with nearly all fields set and a minimal saved record, and
 * tests alter the members they are about. Malformed JSON records and listings must raise
 * FormatError as a whole, while ListingReader::refusal reports its reason as a value, because it
 * also judges text that is still arriving.
 */
#include "features/downloads/data/ListingReader.h"
#include "features/downloads/data/RemoteFilesService.h"
#include "features/downloads/domain/ByteSize.h"
#include "features/downloads/domain/DownloadHistoryItem.h"
#include "features/downloads/domain/DownloadTask.h"
#include "features/downloads/domain/RemoteFile.h"

#include <QTest>

using namespace qf;
using namespace Qt::StringLiterals;

namespace {

// The state is mixed on purpose of coverage: paused, yet with an error, a saved path and a
// completion time, so persistedForm sees real values in those nullable members. Times are fixed,
// which lets the JSON be compared byte for byte.
DownloadTask sampleTask() {
    DownloadTask task;
    task.id = u"1765800000123"_s;
    task.fileName = u"report.pdf"_s;
    task.fileId = u"f-1"_s;
    task.peerAddress = u"10.0.0.2"_s;
    task.httpPort = 40123;
    task.peerId = u"host-b"_s;
    task.totalBytes = 1000;
    task.downloadPath = u"/home/u/Downloads/QuillFerry"_s;
    task.pin = u"1234"_s;
    task.startedAt = LocalDateTime::parse(u"2026-12-15T10:00:00.000"_s);
    task.downloadedBytes = 250;
    task.status = DownloadStatus::paused;
    task.errorMessage = u"Device disconnected"_s;
    task.isPinError = true;
    task.savedPath = u"/home/u/Downloads/QuillFerry/report.pdf"_s;
    task.completedAt = LocalDateTime::parse(u"2026-12-15T10:05:00.000"_s);
    return task;
}

// A record that fromJson accepts as it stands, so when a test changes one member, a refusal is due
// to that member. It has no "peerId", "errorType" or "etag". Each call parses afresh, and callers
// may modify the result.
Json savedTaskJson() {
    return Json::parse(R"({"id":"1","fileName":"a.txt","fileId":"f","peerAddress":"10.0.0.2","httpPort":8080,
        "totalBytes":10,"downloadPath":"/d","pin":null,"downloadedBytes":4,"status":"paused","errorMessage":null,
        "isPinError":false,"savedPath":null,"startedAt":"2026-12-15T10:00:00.000","completedAt":null})");
}

} // namespace

class TestDownloadRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void byteSizes_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << u"0 B"_s;
        QTest::newRow("below a KiB") << qint64(1023) << u"1023 B"_s;
        QTest::newRow("one KiB") << qint64(1024) << u"1.0 KB"_s;
        QTest::newRow("one and a half KiB") << qint64(1536) << u"1.5 KB"_s;
        // The unit is chosen before rounding. 1048575 bytes is less than 1024 * 1024, so it stays
        // in KB, and 1023.999 then rounds to 1024.0. The row just below a GiB does the same with
        // MB.
        QTest::newRow("just below a MiB") << qint64(1048575) << u"1024.0 KB"_s;
        QTest::newRow("five MiB") << qint64(5 * 1048576) << u"5.0 MB"_s;
        QTest::newRow("just below a GiB") << qint64(1073741823) << u"1024.0 MB"_s;
        QTest::newRow("one GiB") << qint64(1073741824) << u"1.0 GB"_s;
        QTest::newRow("many GiB") << qint64(5368709120) << u"5.0 GB"_s;
    }
    void byteSizes() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(formatByteSize(bytes), text);
        // The static helper on the task must give the same text as the free function.
        QCOMPARE(DownloadTask::formatBytes(bytes), text);
    }

    void listings_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count"); // -1: the listing is refused
        // The closing brace is left off so that rows can append members before closing the item.
        // Some rows repeat a member already present, such as a size of 3 followed by a null size,
        // and expect a refusal.
        const QByteArray item =
            R"({"id":"a","name":"n.txt","size":3,"mimeType":null,"sharedAt":"2026-12-15T10:00:00.000","type":"file")";
        QTest::newRow("without protected") << "{\"files\":[" + item + "}]}" << 1;
        QTest::newRow("protected null") << "{\"files\":[" + item + ",\"protected\":null}]}" << 1;
        QTest::newRow("empty list") << R"({"files":[],"count":0})"_ba << 0;
        QTest::newRow("mime type as text")
            << R"({"files":[{"id":"a","name":"n","size":3,"mimeType":"text/plain","sharedAt":"2026-12-15T10:00:00","type":"text"}]})"_ba
            << 1;
        // Numbers must be JSON numbers: "3" is not converted, and the next rows show that 3.5 is
        // not rounded and -1 is not accepted.
        QTest::newRow("size as text")
            << R"({"files":[{"id":"a","name":"n","size":"3","sharedAt":"2026-12-15T10:00:00","type":"file"}]})"_ba
            << -1;
        QTest::newRow("size with a fraction")
            << R"({"files":[{"id":"a","name":"n","size":3.5,"sharedAt":"2026-12-15T10:00:00","type":"file"}]})"_ba
            << -1;
        QTest::newRow("negative size")
            << R"({"files":[{"id":"a","name":"n","size":-1,"sharedAt":"2026-12-15T10:00:00","type":"file"}]})"_ba << -1;
        QTest::newRow("id missing")
            << R"({"files":[{"name":"n","size":3,"sharedAt":"2026-12-15T10:00:00","type":"file"}]})"_ba << -1;
        QTest::newRow("date not a date")
            << R"({"files":[{"id":"a","name":"n","size":3,"sharedAt":"yesterday","type":"file"}]})"_ba << -1;
        QTest::newRow("mime type a number") << "{\"files\":[" + item + ",\"mimeType\":5}]}" << -1;
        QTest::newRow("protected as text") << "{\"files\":[" + item + ",\"protected\":\"yes\"}]}" << -1;
        // One bad item refuses the whole listing; the good one before it is not returned alone.
        QTest::newRow("one bad among good") << "{\"files\":[" + item + "}," + item + ",\"size\":null}]}" << -1;
        QTest::newRow("files not a list") << R"({"files":{}})"_ba << -1;
        QTest::newRow("no files member") << R"({"count":0})"_ba << -1;
        QTest::newRow("not JSON") << "<html>"_ba << -1;
        QTest::newRow("a list, not an object") << "[]"_ba << -1;
        QTest::newRow("nested too deeply")
            << "{\"files\":[]," + QByteArray(5000, '[') + QByteArray(5000, ']') + "}" << -1;
        // The brackets are balanced and sit in a member that would otherwise be skipped, so the
        // depth alone causes the refusal. Skipped values therefore still count towards the nesting
        // limit.
        QTest::newRow("nested too deeply inside an item")
            << "{\"files\":[" + item + ",\"x\":" + QByteArray(5000, '[') + QByteArray(5000, ']') + "}]}" << -1;
        // Unknown members are passed over together with everything nested in them, including the
        // "count" that follows the extra object.
        QTest::newRow("other members are skipped")
            << R"({"files":[],"extra":{"a":[1,{"b":null}],"c":"d"},"count":0})"_ba << 0;
        QTest::newRow("other members of an item are skipped")
            << "{\"files\":[" + item + ",\"meta\":{\"x\":[1,2]}}]}" << 1;
        QTest::newRow("name an object") << "{\"files\":[" + item + ",\"name\":{}}]}" << -1;
        QTest::newRow("mime type a list") << "{\"files\":[" + item + ",\"mimeType\":[\"a\"]}]}" << -1;
        QTest::newRow("an item not an object") << R"({"files":[[]]})"_ba << -1;
        QTest::newRow("files null") << R"({"files":null})"_ba << -1;
        // Both lists are empty and would agree, yet the repeated member is refused.
        QTest::newRow("files twice") << R"({"files":[],"files":[]})"_ba << -1;
        QTest::newRow("text after the document") << R"({"files":[]} {})"_ba << -1;
        // Builds the longest permitted listing from closed items, each followed by a comma.
        QByteArray allowed = "{\"files\":[";
        for (int i = 0; i < ListingReader::maxItems; ++i)
            allowed += item + "},";
        // Drops the last comma. The text then ends in a closed item, so one row can finish the
        // list at the limit and the other can append exactly one item more.
        allowed.chop(1);
        QTest::newRow("as many items as allowed") << allowed + "]}" << ListingReader::maxItems;
        QTest::newRow("one item too many") << allowed + "," + item + "}]}" << -1;
    }

    // A body still arriving is refused at its first wrong shape, and never for being unfinished.
    void listingStarts_data() {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QString>("refusal"); // empty: may still become a listing
        // Unlike the item in listings_data, this one is closed and can be used as it is.
        const QByteArray item =
            R"({"id":"a","name":"n.txt","size":3,"sharedAt":"2026-12-15T10:00:00.000","type":"file"})";
        QTest::newRow("nothing yet") << QByteArray() << QString();
        QTest::newRow("cut inside a name") << "{\"files\":[{\"id\":\"a\",\"name\":\"n.t"_ba << QString();
        QTest::newRow("cut inside a number") << "{\"files\":[{\"size\":12"_ba << QString();
        // "tr" can still become "true", so an incomplete literal is no reason to refuse.
        QTest::newRow("cut inside a literal") << "{\"files\":[{\"protected\":tr"_ba << QString();
        // These are the first two bytes of a three-byte UTF-8 character. The cut must not be taken
        // for invalid text.
        QTest::newRow("cut inside a character") << "{\"files\":[{\"name\":\"\xE2\x80"_ba << QString();
        QTest::newRow("good items so far") << "{\"files\":[" + item + "," + item + "," << QString();
        // A missing member can only be reported once the object closes, so it is the first "}"
        // that triggers this. Until then the id could still arrive.
        QTest::newRow("empty items") << "{\"files\":[{},{},{},"_ba << u"member \"id\" is missing"_s;
        QTest::newRow("a bad item after good ones")
            << "{\"files\":[" + item + ",{\"id\":1}," << u"member \"id\" must be a string"_s;
        QTest::newRow("not JSON") << "<html><body>"_ba << u"invalid JSON"_s;
        QTest::newRow("a list") << "[{},{},"_ba << u"document must be a JSON object"_s;
        QTest::newRow("files an object") << "{\"files\":{\"a\":"_ba << u"member \"files\" must be an array"_s;
        // A hundred unclosed brackets already exceed the limit, so the refusal comes without
        // waiting for the document to end.
        QTest::newRow("deep") << "{\"x\":" + QByteArray(100, '[') << u"nested too deeply"_s;
    }
    void listingStarts() {
        QFETCH(QByteArray, start);
        QFETCH(QString, refusal);
        // An empty optional means nothing wrong so far, not that the listing is complete. The
        // reason is matched with contains, which leaves room for more detail in the text.
        const std::optional<QString> found = ListingReader::refusal(start);
        if (refusal.isEmpty())
            QVERIFY2(!found, qPrintable(found.value_or(QString())));
        else
            QVERIFY2(found && found->contains(refusal), qPrintable(found.value_or(u"<none>"_s)));
    }
    void listings() {
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        if (count < 0) {
            // The early return matters: parsing again below would throw outside the macro and fail
            // the test.
            QVERIFY_THROWS_EXCEPTION(FormatError, RemoteFilesService::parseListing(body));
            return;
        }
        const QList<RemoteFile> files = RemoteFilesService::parseListing(body);
        QCOMPARE(files.size(), count);
        // None of the accepted rows sets "protected" to true, so both an absent and a null value
        // must read as false.
        for (const RemoteFile &file : files)
            QVERIFY(!file.isProtected);
    }

    // The item has no "mimeType" and is still accepted. Milliseconds in the date must survive, and
    // the size one byte below a GiB shows the same rounding as in byteSizes.
    void remoteFileFields() {
        const auto files = RemoteFilesService::parseListing(
            R"({"files":[{"id":"x1","name":"big.iso","size":1073741823,"sharedAt":"2026-12-15T10:00:00.250","type":"file","protected":true}]})");
        QCOMPARE(files.size(), 1);
        QCOMPARE(files[0].id, u"x1"_s);
        QCOMPARE(files[0].name, u"big.iso"_s);
        QCOMPARE(files[0].sizeFormatted(), u"1024.0 MB"_s);
        QCOMPARE(files[0].sharedAt.toString(), u"2026-12-15T10:00:00.250"_s);
        QVERIFY(files[0].isProtected);
    }

    void progressValues_data() {
        QTest::addColumn<qint64>("downloaded");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("remaining"); // empty: no estimate
        // A total of zero must give progress 0 instead of a division by zero, and no estimate even
        // though there is a speed.
        QTest::newRow("nothing to download") << qint64(0) << qint64(0) << 100.0 << 0.0 << QString();
        // 1500 of 1000 bytes would be 1.5; progress is capped at 1.0, and with nothing left there
        // is no estimate.
        QTest::newRow("more than the total") << qint64(1500) << qint64(1000) << 100.0 << 1.0 << QString();
        QTest::newRow("no speed yet") << qint64(10) << qint64(1000) << 0.0 << 0.01 << QString();
        QTest::newRow("59 seconds") << qint64(0) << qint64(59) << 1.0 << 0.0 << u"59 sec left"_s;
        // 119 bytes at 2 per second take 59.5 seconds. That rounds to 60 before the unit is
        // chosen, so the text is in minutes.
        QTest::newRow("rounds half up") << qint64(0) << qint64(119) << 2.0 << 0.0 << u"1 min left"_s;
        // 3599 seconds is still below an hour, so the unit is minutes, and 59.98 rounds up to 60.
        // One second more, in the next row, switches to hours.
        QTest::newRow("3599 seconds") << qint64(1) << qint64(3600) << 1.0 << 1.0 / 3600 << u"60 min left"_s;
        QTest::newRow("3600 seconds") << qint64(0) << qint64(3600) << 1.0 << 0.0 << u"1 hr left"_s;
        QTest::newRow("half done") << qint64(500) << qint64(1000) << 10.0 << 0.5 << u"50 sec left"_s;
    }
    void progressValues() {
        QFETCH(qint64, downloaded);
        QFETCH(qint64, total);
        QFETCH(double, speed);
        QFETCH(double, progress);
        QFETCH(QString, remaining);
        // The sample is paused, so progress and estimate are shown to follow from bytes and speed,
        // without the task having to be downloading.
        DownloadTask task = sampleTask();
        task.downloadedBytes = downloaded;
        task.totalBytes = total;
        task.speed = speed;
        QCOMPARE(task.progress(), progress);
        QCOMPARE(task.progressPercent(), progress * 100);
        QCOMPARE(task.timeRemainingFormatted().value_or(QString()), remaining);
        // The number and the text must be present or absent together.
        QCOMPARE(task.estimatedSecondsLeft().has_value(), !remaining.isEmpty());
    }

    void speedSample() {
        DownloadTask task = sampleTask();
        const LocalDateTime made = task.lastSpeedSampleAt;
        // Moments are counted from the task's own last sample time, so the test needs no real
        // waiting. The factor 1000 turns milliseconds into microseconds.
        const auto after = [&](qint64 ms) {
            return LocalDateTime::fromMicrosecondsSinceEpoch(made.microsecondsSinceEpoch() + ms * 1000);
        };
        // At exactly 500 ms the byte count moves on but no speed is taken yet; the interval has to
        // be longer than that.
        task.updateProgress(400, after(500));
        QCOMPARE(task.downloadedBytes, 400);
        QCOMPARE(task.speed, 0.0);
        QVERIFY(!task.timeRemainingFormatted());
        task.updateProgress(600, after(600));
        // The difference is counted from 0 bytes, not from the 250 the sample task was given or
        // the 400 of the previous call, because neither of those was recorded as a speed sample.
        QCOMPARE(task.speed, 1000.0); // 600 bytes in 600 ms
        task.updateProgress(700, after(1000));
        QCOMPARE(task.speed, 1000.0); // within 500 ms of the last sample: unchanged
        task.updateProgress(1600, after(1601));
        // The last sample was 600 bytes at 600 ms, as the update at 1000 ms took none. That makes
        // 1000 bytes in 1001 ms, about 999 bytes per second.
        QCOMPARE(task.speed, 1000.0 / 1001 * 1000);
    }

    void copyWith() {
        const DownloadTask task = sampleTask();
        // An empty change set keeps the fields checked here, with one exception: the error message
        // is cleared unless a new one is given. The pin error flag stays true even so.
        const DownloadTask plain = task.copyWith({});
        QVERIFY(!plain.errorMessage);
        QCOMPARE(plain.isPinError, true);
        QCOMPARE(plain.pin, task.pin);
        QCOMPARE(plain.status, task.status);
        QCOMPARE(plain.startedAt, task.startedAt);

        DownloadTask sampled = task;
        sampled.speed = 42;
        // Designated initialisers must follow the order in which the members are declared, so keep
        // this order when adding one. Speed is not passed, yet the copy must still carry 42.
        const DownloadTask changed = sampled.copyWith({.status = DownloadStatus::failed,
                                                       .downloadedBytes = 7,
                                                       .errorMessage = u"boom"_s,
                                                       .isPinError = false,
                                                       .newPin = u"9999"_s});
        QCOMPARE(changed.status, DownloadStatus::failed);
        QCOMPARE(changed.downloadedBytes, 7);
        QCOMPARE(changed.errorMessage, u"boom"_s);
        QCOMPARE(changed.isPinError, false);
        QCOMPARE(changed.pin, u"9999"_s);
        QCOMPARE(changed.speed, 42.0);
        QCOMPARE(changed.id, task.id);
    }

    void friendlyErrors_data() {
        QTest::addColumn<QString>("message"); // "<none>": no message
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << u"<none>"_s << u"Unknown error"_s;
        QTest::newRow("PIN in capitals") << u"This file requires a PIN"_s << u"Incorrect PIN"_s;
        QTest::newRow("401") << u"Server returned status: 401"_s << u"Incorrect PIN"_s;
        QTest::newRow("closed") << u"Connection closed while receiving data"_s << u"Device disconnected"_s;
        QTest::newRow("refused") << u"Connection refused"_s << u"Device disconnected"_s;
        QTest::newRow("timed out") << u"Connection timed out"_s << u"Connection timed out"_s;
        QTest::newRow("socket") << u"SocketException: reset"_s << u"Network error"_s;
        QTest::newRow("not found") << u"File not found on device"_s << u"File not found"_s;
        QTest::newRow("permission") << u"Cannot write /x: Permission denied"_s << u"Permission denied"_s;
        QTest::newRow("disk full") << u"Exception: Cannot write /x: No space left on device"_s
                                   << u"Not enough storage space"_s;
        QTest::newRow("short unknown") << u"Something odd"_s << u"Something odd"_s;
        // Fifty characters is the longest text shown whole. Sixty are cut to the first fifty plus
        // three dots.
        QTest::newRow("exactly 50") << QString(50, u'x') << QString(50, u'x');
        QTest::newRow("60 characters") << QString(60, u'y') << QString(50, u'y') + u"..."_s;
    }
    void friendlyErrors() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        DownloadTask task = sampleTask();
        // The marker stands for an absent message. The sample has no error kind, so in this table
        // the text alone decides what is shown.
        task.errorMessage = message == u"<none>"_s ? std::nullopt : std::optional(message);
        QCOMPARE(task.userFriendlyError(), shown);
    }

    // A failure's kind decides its text; paths and ids in the message never do.
    void friendlyErrorsByKind_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("shown");
        // Kinds travel through the table as int and are cast back in the test.
        const auto other = int(DownloadErrorType::other);
        // The folder names contain pieces that look like error words: "shopping" holds "pin", and
        // another holds "timeout" and "404". With a kind set, these must not steer the result, so
        // the message is merely shortened, or the deleted folder is reported without its path.
        for (const QString &folder : {u"shopping"_s, u"backup-2500"_s, u"photos"_s, u"no-space-timeout-404"_s}) {
            const QString message =
                u"Cannot write /home/u/%1/a.bin.1765800000123.part: Input/output error"_s.arg(folder);
            QTest::addRow("%s, another failure", qPrintable(folder)) << message << other << message.left(50) + u"..."_s;
            QTest::addRow("%s, deleted", qPrintable(folder))
                << u"The download folder /home/u/%1 was deleted"_s.arg(folder) << int(DownloadErrorType::folderMissing)
                << u"The download folder was deleted"_s;
        }
        QTest::newRow("PIN required") << u"This file requires a PIN"_s << int(DownloadErrorType::pinRequired)
                                      << u"Incorrect PIN"_s;
        QTest::newRow("disconnected") << u"Device disconnected"_s << int(DownloadErrorType::disconnected)
                                      << u"Device disconnected"_s;
        QTest::newRow("cannot connect") << u"Cannot connect to device"_s << int(DownloadErrorType::cannotConnect)
                                        << u"Cannot connect to device"_s;
        QTest::newRow("no space") << u"not enough space: needs 1.0 GB, 12.0 MB free"_s
                                  << int(DownloadErrorType::noSpace) << u"Not enough storage space"_s;
        // This kind shows the message itself, cut at 50 characters. The cut falls just after a
        // space, which is why one stands before the dots.
        QTest::newRow("server error") << u"Sharing device error - file may have been removed or moved"_s
                                      << int(DownloadErrorType::serverError)
                                      << u"Sharing device error - file may have been removed ..."_s;
        // The file name contains "pin", but the kind keeps this from being shown as a wrong PIN.
        // At under 50 characters the text stays whole.
        QTest::newRow("bad answer naming a PIN")
            << u"The device offers 5 bytes of pin.txt"_s << int(DownloadErrorType::badAnswer)
            << u"The device offers 5 bytes of pin.txt"_s;
    }
    void friendlyErrorsByKind() {
        QFETCH(QString, message);
        QFETCH(int, type);
        QFETCH(QString, shown);
        DownloadTask task = sampleTask();
        task.errorMessage = message;
        task.errorType = DownloadErrorType(type);
        QCOMPARE(task.userFriendlyError(), shown);
        // The kind is kept with the record, and copies without a message have neither.
        const DownloadTask back = DownloadTask::fromJson(task.toJson());
        // The text must be the same after a round trip through JSON, which fails if the kind is
        // not stored with the message.
        QCOMPARE(back.userFriendlyError(), shown);
        QVERIFY(!task.copyWith({.status = DownloadStatus::queued}).errorType);
    }

    void validatorAndKindArePersistedWhenKnown() {
        DownloadTask task = DownloadTask::fromJson(savedTaskJson());
        QVERIFY(!task.errorType);
        QVERIFY(!task.etag);
        task.etag = u"\"1f-a-9\""_s;
        task.errorType = DownloadErrorType::timedOut;
        const QByteArray saved = QByteArray::fromStdString(task.toJson().dump());
        // Both members are written after "completedAt", kind first, and only when set:
        // persistedForm shows a record without them. The quotes are part of the etag value, so
        // they appear escaped in the JSON.
        QVERIFY2(saved.endsWith("\"completedAt\":null,\"errorType\":\"timedOut\",\"etag\":\"\\\"1f-a-9\\\"\"}"),
                 saved.constData());
        const DownloadTask back = DownloadTask::fromJson(task.toJson());
        QCOMPARE(back.etag, task.etag);
        QCOMPARE(back.errorType, DownloadErrorType::timedOut);
        // A kind from a later version reads as none: the text decides then, as for old records.
        Json later = savedTaskJson();
        later["errorType"] = "somethingNew";
        QVERIFY(!DownloadTask::fromJson(later).errorType);
    }

    // Compares the exact bytes, so member order counts as well as content. The sample has the pin
    // "1234", but the record must say null.
    void persistedForm() {
        const DownloadTask task = sampleTask();
        const Json json = task.toJson();
        QCOMPARE(
            QByteArray::fromStdString(json.dump()),
            R"({"id":"1765800000123","fileName":"report.pdf","fileId":"f-1","peerAddress":"10.0.0.2","httpPort":40123,)"
            R"("peerId":"host-b","totalBytes":1000,"downloadPath":"/home/u/Downloads/QuillFerry","pin":null,"downloadedBytes":250,)"
            R"("status":"paused","errorMessage":"Device disconnected","isPinError":true,)"
            R"("savedPath":"/home/u/Downloads/QuillFerry/report.pdf","startedAt":"2026-12-15T10:00:00.000",)"
            R"("completedAt":"2026-12-15T10:05:00.000"})"_ba);
        const DownloadTask back = DownloadTask::fromJson(json);
        // Comparing the JSON of the reread task covers every persisted member at once. The pin is
        // not among them, so it has to be checked on its own.
        QVERIFY(back.toJson() == json);
        QVERIFY(!back.pin);
        QCOMPARE(back.status, DownloadStatus::paused);
    }

    void savedRecords_data() {
        QTest::addColumn<QByteArray>("member");
        // Raw JSON text, so the inner quotes matter: "\"4\"" is a string, while "4321" without
        // them is a number.
        QTest::addColumn<QByteArray>("value"); // "<absent>" removes the member
        QTest::addColumn<bool>("readable");
        QTest::newRow("every status name") << "status"_ba
                                           << "\"cancelled\""_ba << true;
        QTest::newRow("unknown status") << "status"_ba
                                        << "\"stopped\""_ba << false;
        // Status names are matched with their case, so "Paused" is not "paused".
        QTest::newRow("status in capitals") << "status"_ba
                                            << "\"Paused\""_ba << false;
        // A pin stored as text is still read, though toJson writes null in its place. The number
        // in the next row is refused, not converted.
        QTest::newRow("legacy plain pin") << "pin"_ba
                                          << "\"4321\""_ba << true;
        QTest::newRow("pin a number") << "pin"_ba
                                      << "4321"_ba << false;
        QTest::newRow("downloaded null") << "downloadedBytes"_ba
                                         << "null"_ba << true;
        QTest::newRow("downloaded absent") << "downloadedBytes"_ba
                                           << "<absent>"_ba << true;
        QTest::newRow("downloaded text") << "downloadedBytes"_ba
                                         << "\"4\""_ba << false;
        QTest::newRow("pin error null") << "isPinError"_ba
                                        << "null"_ba << true;
        QTest::newRow("pin error text") << "isPinError"_ba
                                        << "\"no\""_ba << false;
        QTest::newRow("port text") << "httpPort"_ba
                                   << "\"8080\""_ba << false;
        // Ports are 16-bit numbers, at most 65535, so 70000 is refused, not wrapped round.
        QTest::newRow("port out of range") << "httpPort"_ba
                                           << "70000"_ba << false;
        QTest::newRow("total fraction") << "totalBytes"_ba
                                        << "10.5"_ba << false;
        // The start time is required, whereas a completion time may be null, as in the base
        // record.
        QTest::newRow("started missing") << "startedAt"_ba
                                         << "<absent>"_ba << false;
        QTest::newRow("completed not a date") << "completedAt"_ba
                                              << "\"soon\""_ba << false;
        QTest::newRow("completed a date") << "completedAt"_ba
                                          << "\"2026-12-15T10:05:00\""_ba << true;
        QTest::newRow("saved path a list") << "savedPath"_ba
                                           << "[]"_ba << false;
        QTest::newRow("id missing") << "id"_ba
                                    << "<absent>"_ba << false;
        QTest::newRow("peer id") << "peerId"_ba
                                 << "\"host-b\""_ba << true;
        QTest::newRow("peer id null") << "peerId"_ba
                                      << "null"_ba << true;
        QTest::newRow("peer id a number") << "peerId"_ba
                                          << "7"_ba << false;
    }
    void savedRecords() {
        QFETCH(QByteArray, member);
        QFETCH(QByteArray, value);
        QFETCH(bool, readable);
        Json json = savedTaskJson();
        // Removing a member and setting it to null are different inputs, so the table needs a
        // marker for the first.
        if (value == "<absent>")
            json.erase(member.toStdString());
        else
            json[member.toStdString()] = Json::parse(value.toStdString());
        if (!readable) {
            QVERIFY_THROWS_EXCEPTION(FormatError, DownloadTask::fromJson(json));
            return;
        }
        const DownloadTask task = DownloadTask::fromJson(json);
        if (member == "pin")
            QCOMPARE(task.pin, u"4321"_s);
        // The base record holds 4, so reading 0 proves that null and absent both mean nothing
        // downloaded.
        if (member == "downloadedBytes")
            QCOMPARE(task.downloadedBytes, 0);
        if (member == "isPinError")
            QCOMPARE(task.isPinError, false);
        // Null reads as no peer id, the same as when the member is missing.
        if (member == "peerId")
            QCOMPARE(task.peerId, value == "null" ? std::nullopt : std::optional(u"host-b"_s));
        // Records of older versions have no "peerId".
        if (member != "peerId")
            QVERIFY(!task.peerId);
        // Checked for every readable row, including the one whose pin was just read as "4321": a
        // pin that comes in from a record does not go out again.
        QVERIFY(task.toJson()["pin"].is_null());
    }

    void historyEntries() {
        DownloadTask task = sampleTask();
        QCOMPARE(
            QByteArray::fromStdString(task.toHistoryJson().dump()),
            R"({"fileName":"report.pdf","totalBytes":1000,"completedAt":"2026-12-15T10:05:00.000","savedPath":"/home/u/Downloads/QuillFerry/report.pdf"})"_ba);
        // With no completion time of its own, the task's entry takes the time passed to
        // toHistoryJson.
        task.completedAt.reset();
        task.savedPath.reset();
        const LocalDateTime now = LocalDateTime::parse(u"2026-12-16T08:00:00.000"_s);
        const DownloadHistoryItem item = DownloadHistoryItem::fromJson(task.toHistoryJson(now));
        QCOMPARE(item.completedAt, now);
        QVERIFY(!item.savedPath);
        // 1000 is below 1024, so the size stays in bytes.
        QCOMPARE(item.sizeFormatted(), u"1000 B"_s);
        // The saved path was reset too, so this also checks that the task and the history item
        // write a missing path in the same way.
        QVERIFY(item.toJson() == task.toHistoryJson(now));
        // When reading, a missing completion time is an error; no current time is filled in.
        QVERIFY_THROWS_EXCEPTION(FormatError,
                                 DownloadHistoryItem::fromJson(Json::parse(R"({"fileName":"a","totalBytes":1})")));
    }
};

QTEST_GUILESS_MAIN(TestDownloadRecords)
#include "tst_download_records.moc"
