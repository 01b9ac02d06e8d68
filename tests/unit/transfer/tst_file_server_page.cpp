/*
 * Runs the file server in a test fixture and checks what a web browser gets from it: the share
 * page, its assets, downloads, the PIN form and uploads. Most tests share items through the
 * fixture, send a hand-written HTTP request over a raw socket and compare status, headers and
 * body; a few call the escaping and browser-naming functions directly. Items edited straight in
 * the fixture's list reach the server only after publish(). The helpers at the top build the
 * requests, and one of them redirects standard error so that the request log can be searched for
 * PINs.
 */
#include "FileServerFixture.h"
#include "LogCapture.h"
#include "features/transfer/data/server/HtmlEscape.h"
#include "features/transfer/data/server/PageRenderer.h"
#include "features/transfer/data/server/PageRoutes.h"
#include "l10n/LocalizationLookup.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>
#include <QTest>
#include <cstdio>
#include <unistd.h>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

const QString hostileHtmlName = u"<img src=x onerror=alert(1)>.html"_s;

// Opens a new connection for each call and gives an empty array for any status other than 200.
QByteArray pageOf(FileServerFixture &server, const QByteArray &target = "/", const QByteArray &headers = {}) {
    RawClient client(server.port());
    const RawReply reply = client.exchange(get(target, headers));
    return reply.status == 200 ? reply.body : QByteArray();
}

// Each line in `headers` must bring its own CRLF, because the bare CRLF added after them ends the
// header block. The length is taken from the body, so callers cannot get the two out of step.
QByteArray post(const QByteArray &target, const QByteArray &body, const QByteArray &headers = {}) {
    return "POST " + target + " HTTP/1.1\r\nHost: test\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" +
           headers + "\r\n" + body;
}

QByteArray unlockForm(const SharedFile &item, const QByteArray &body) {
    return post("/page/unlock/" + item.id.toUtf8(), body, "Content-Type: application/x-www-form-urlencoded\r\n");
}

// The name goes into a header and must already be percent-encoded by the caller. The fixed Firefox
// user agent is what the sender name in browserUploadIsAsked is derived from.
QByteArray pageUpload(const QByteArray &body, const QByteArray &name, const QByteArray &extra = {}) {
    return post("/page/upload", body,
                "x-page-name: " + name +
                    "\r\nx-page-transfer: t1\r\nUser-Agent: Mozilla/5.0 (X11; Linux x86_64; "
                    "rv:115.0) Gecko/20100101 Firefox/115.0\r\n" +
                    extra);
}

// What the process writes to its standard error meanwhile (the request log goes there).
class StandardErrorCapture {
public:
    // The file must be open before its handle is taken. Buffered text is flushed first so that it
    // still goes to the real standard error, and the duplicate of descriptor 2 is kept to undo the
    // redirection.
    StandardErrorCapture() {
        file_.open();
        std::fflush(stderr);
        saved_ = ::dup(2);
        ::dup2(file_.handle(), 2);
    }
    // A failing QCOMPARE returns from the test early, so the destructor has to give standard error
    // back even when text() was never reached.
    ~StandardErrorCapture() { restore(); }
    // Reading ends the capture: later output goes to the real standard error again. The seek is
    // needed because the writes moved the file offset, which duplicated descriptors share.
    QByteArray text() {
        restore();
        file_.seek(0);
        return file_.readAll();
    }

private:
    void restore() {
        // Makes a second call harmless, as happens when the destructor runs after text().
        if (saved_ < 0)
            return;
        // What is still buffered belongs to the capture, so it is flushed while descriptor 2 still
        // points at the file.
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
};

} // namespace

class TestFileServerPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void escapingMakesNamesInert_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("markup") << hostileHtmlName << u"&lt;img src=x onerror=alert(1)&gt;.html"_s;
        QTest::newRow("quotes end no attribute") << u"a\"b'c"_s << u"a&quot;b&#39;c"_s;
        // Each ampersand of the input is escaped exactly once: "&lt;" becomes "&amp;lt;" and shows
        // as the typed text. Replacing ampersands after the angle brackets would also escape the
        // entities just made.
        QTest::newRow("entities stay text") << u"&lt; & &amp;"_s << u"&amp;lt; &amp; &amp;amp;"_s;
        // The override would make "txt.exe" display as "exe.txt", so a program would look like a
        // text file. The replacement character keeps the spot visible instead of dropping it
        // silently.
        QTest::newRow("right-to-left override") << u"invoice\u202Etxt.exe"_s << u"invoice\uFFFDtxt.exe"_s;
        QTest::newRow("isolates") << u"a\u2066b\u2069"_s << u"a\uFFFDb\uFFFD"_s;
        // By default a line feed counts as a control character and is replaced too; the next test
        // covers the mode that keeps it.
        QTest::newRow("NUL and controls")
            << u"a"_s + QChar(0) + u"b\u0007c\u009bd\nx"_s << u"a\uFFFDb\uFFFDc\uFFFDd\uFFFDx"_s;
        QTest::newRow("plain and other scripts") << u"Résumé 履歴書 مرحبا.pdf"_s << u"Résumé 履歴書 مرحبا.pdf"_s;
    }
    void escapingMakesNamesInert() {
        QFETCH(QString, name);
        QFETCH(QString, escaped);
        QCOMPARE(http::escapeHtml(name), escaped);
    }

    void textsKeepTheirLines() {
        // In this mode CRLF is reduced to a single line feed and the tab stays, but markup is
        // still escaped, so the text cannot close the textarea it is shown in.
        QCOMPARE(http::escapeHtml(u"one\r\ntwo\tthree</textarea>"_s, http::LineBreaks::keep),
                 u"one\ntwo\tthree&lt;/textarea&gt;"_s);
    }

    // The page lists every kind of item, and no name, text or device name can add markup to it.
    void pageShowsItemsAsText() {
        FileServerFixture server;
        server.deviceName = u"<b>Box</b>\u202E"_s;
        const SharedFile hostile = server.share(hostileHtmlName, "<script>alert(1)</script>");
        server.share(u"\"><svg onload=alert(2)>'.txt"_s, "q");
        const SharedFile locked = server.share(u"locked.pdf"_s, "secret", u"2468"_s);
        server.share(u"text_1.txt"_s, "hello </textarea><img src=x>");
        // The item was shared as a plain file and is turned into a text in the fixture's list,
        // hence the separate publish() below.
        server.shared.last().type = SharedFileType::text;
        server.shared.last().textContent = u"hello </textarea><img src=x>"_s;
        server.publish();

        RawClient client(server.port());
        const RawReply reply = client.exchange(get("/"));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.header("Content-Type"), "text/html; charset=utf-8"_ba);
        const QByteArray &page = reply.body;
        // These checks look for raw markup anywhere in the page, so they cover item names, the
        // shared text and the device name together. The script check includes "alert" because the
        // page has a script element of its own.
        QVERIFY(!page.contains("<img"));
        QVERIFY(!page.contains("<svg"));
        QVERIFY(!page.contains("<b>"));
        QVERIFY(!page.contains("<script>alert"));
        QVERIFY(!page.contains(QString(QChar(0x202E)).toUtf8()));
        QVERIFY(page.contains("&lt;img src=x onerror=alert(1)&gt;.html"));
        QVERIFY(page.contains("&quot;&gt;&lt;svg onload=alert(2)&gt;&#39;.txt"));
        QVERIFY(page.contains("&lt;b&gt;Box&lt;/b&gt;"));
        // Only the page's own script, loaded from its own route.
        QCOMPARE(page.count("<script"), 1);
        QVERIFY(page.contains("<script src=\"/page.js\" defer></script>"));
        // A plain item is a link to its download, a protected one a form that posts its PIN.
        QVERIFY(page.contains("href=\"/shared/" + hostile.id.toUtf8() + "\""));
        QVERIFY(page.contains("action=\"/page/unlock/" + locked.id.toUtf8() + "\""));
        // A direct link to a protected item would lead past the PIN form, so its id may appear in
        // the form's action but not as a download link.
        QVERIFY(!page.contains("href=\"/shared/" + locked.id.toUtf8() + "\""));
        QVERIFY(page.contains("<span class=\"pin\">PIN</span>"));
        QVERIFY(page.contains(">hello &lt;/textarea&gt;&lt;img src=x&gt;</textarea>"));
        QVERIFY(page.contains("class=\"icon k-text\""));
        QVERIFY(page.contains("class=\"icon k-pdf\""));
        QVERIFY(page.contains("class=\"icon k-document\""));
    }

    // The page follows every change of the share and each visitor's language, though it keeps
    // the layout of the current share between requests.
    void pageFollowsTheShareAndTheLanguage() {
        FileServerFixture server;
        server.share(u"first.txt"_s, "1");
        QVERIFY(pageOf(server).contains("first.txt"));
        // The same share is asked for again in another language right after the first answer, so a
        // kept layout that had the English texts baked in would show here.
        const QByteArray arabic = pageOf(server, "/", "Accept-Language: ar\r\n");
        QVERIFY(arabic.contains("dir=\"rtl\""));
        // The expected word comes from the app's own translations and goes through the same
        // escaping as the page, so a changed translation does not break the test.
        QVERIFY(
            arabic.contains(http::escapeHtml(lookupAppLocalizations(LocaleId::parse(u"ar"_s)).download()).toUtf8()));
        server.share(u"second.txt"_s, "2");
        const QByteArray english = pageOf(server);
        QVERIFY(english.contains("first.txt"));
        QVERIFY(english.contains("second.txt"));
        QVERIFY(english.contains(">Download</a>"));
        // Editing the list directly changes nothing for the server until the next publish(),
        // unlike share(), after which the page above already showed the second file.
        server.shared.removeFirst();
        server.publish();
        QVERIFY(!pageOf(server).contains("first.txt"));
    }

    void pageHeadersForbidInlineScript_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::newRow("GET") << "GET"_ba;
        QTest::newRow("HEAD") << "HEAD"_ba;
    }
    void pageHeadersForbidInlineScript() {
        QFETCH(QByteArray, method);
        FileServerFixture server;
        RawClient client(server.port());
        // The second argument is true for HEAD, whose reply announces a Content-Length but carries
        // no body to read.
        const RawReply reply = client.exchange(get("/", {}, method), method == "HEAD");
        QCOMPARE(reply.status, 200);
        const QByteArray policy = reply.header("Content-Security-Policy");
        QVERIFY(policy.contains("default-src 'none'"));
        QVERIFY(policy.contains("script-src 'self'"));
        QVERIFY(policy.contains("form-action 'self'"));
        QVERIFY(policy.contains("frame-ancestors 'none'"));
        // Without this check the policy could still list 'self' and yet let injected inline script
        // or style run.
        QVERIFY(!policy.contains("unsafe-inline"));
        QCOMPARE(reply.header("X-Content-Type-Options"), "nosniff"_ba);
        QCOMPARE(reply.header("Referrer-Policy"), "no-referrer"_ba);
        QCOMPARE(reply.header("Cache-Control"), "no-store"_ba);
        if (method == "HEAD")
            QVERIFY(reply.header("Content-Length").toInt() > 0);
    }

    void assetsAreServedWithTheirTypes_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("sample");
        // Each sample is a piece of the real asset, so an empty or swapped file fails even when
        // its type is right.
        QTest::newRow("style") << "/page.css"_ba
                               << "text/css; charset=utf-8"_ba
                               << "prefers-color-scheme"_ba;
        QTest::newRow("script") << "/page.js"_ba
                                << "text/javascript; charset=utf-8"_ba
                                << "execCommand('copy')"_ba;
    }
    void assetsAreServedWithTheirTypes() {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, sample);
        FileServerFixture server;
        RawClient client(server.port());
        const RawReply reply = client.exchange(get(path));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.header("Content-Type"), type);
        QCOMPARE(reply.header("X-Content-Type-Options"), "nosniff"_ba);
        QVERIFY(reply.body.contains(sample));
        // Asked on the same connection as the asset. Only the two asset routes are served by file
        // name; the page itself has no such address.
        QCOMPARE(client.exchange(get("/page.html")).status, 404);
    }

    // A shared web page is a download, never a document of the page's origin; what peers read
    // (type, length, ranges) stays as it was.
    void downloadsAreSandboxedAttachments_data() {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<int>("status");
        QTest::newRow("whole") << ""_ba << 200;
        // Bytes 0 to 3 are the first four bytes. A partial answer must carry the same protective
        // headers as a whole one, so both rows run through the same checks.
        QTest::newRow("range") << "Range: bytes=0-3\r\n"_ba << 206;
    }
    void downloadsAreSandboxedAttachments() {
        QFETCH(QByteArray, headers);
        QFETCH(int, status);
        FileServerFixture server;
        const SharedFile item = server.share(hostileHtmlName, "<script>alert(1)</script>");
        RawClient client(server.port());
        const RawReply reply = client.exchange(get("/shared/" + item.id.toUtf8(), headers));
        QCOMPARE(reply.status, status);
        QVERIFY(reply.header("Content-Disposition").startsWith("attachment; filename=\""));
        QCOMPARE(reply.header("X-Content-Type-Options"), "nosniff"_ba);
        // The type stays text/html because peers read it; the attachment disposition and the
        // sandbox policy are what keep a browser from running the file as part of this site.
        QCOMPARE(reply.header("Content-Security-Policy"), "sandbox; default-src 'none'"_ba);
        QCOMPARE(reply.header("Content-Type"), "text/html"_ba);
        QCOMPARE(reply.header("Accept-Ranges"), "bytes"_ba);
    }

    void languageFollowsTheBrowser_data() {
        QTest::addColumn<QByteArray>("acceptLanguage");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QByteArray>("lang");
        QTest::addColumn<QByteArray>("dir");
        QTest::newRow("none") << ""_ba << u"en"_s << "en"_ba
                              << "ltr"_ba;
        QTest::newRow("arabic") << "ar-EG,ar;q=0.9"_ba << u"ar"_s << "ar"_ba
                                << "rtl"_ba;
        QTest::newRow("region of a language") << "fr-CH, fr;q=0.9, en;q=0.8"_ba << u"fr"_s << "fr"_ba
                                              << "ltr"_ba;
        // An unsupported language is passed over even at the highest weight: xx-YY counts as 1,
        // yet German at 0.5 is chosen.
        QTest::newRow("unknown first") << "xx-YY, de;q=0.5"_ba << u"de"_s << "de"_ba
                                       << "ltr"_ba;
        // Korean wins with 0.7 against 0.3 although it is listed second.
        QTest::newRow("weights, not order") << "ja;q=0.3, ko;q=0.7"_ba << u"ko"_s << "ko"_ba
                                            << "ltr"_ba;
        // In HTTP a weight of 0 means "not acceptable", so Russian is ruled out rather than ranked
        // last, and Polish wins with only 0.1.
        QTest::newRow("q=0 excludes") << "ru;q=0, pl;q=0.1"_ba << u"pl"_s << "pl"_ba
                                      << "ltr"_ba;
        // Taiwan implies the traditional script although the tag does not name it. The locale id
        // uses an underscore, while the lang attribute needs the hyphen of a web language tag.
        QTest::newRow("traditional by region") << "zh-TW,zh;q=0.9"_ba << u"zh_Hant"_s << "zh-Hant"_ba
                                               << "ltr"_ba;
        QTest::newRow("traditional by script") << "zh-Hant-HK"_ba << u"zh_Hant"_s << "zh-Hant"_ba
                                               << "ltr"_ba;
        QTest::newRow("simplified") << "zh-CN"_ba << u"zh"_s << "zh"_ba
                                    << "ltr"_ba;
        QTest::newRow("urdu over persian") << "fa;q=0.2, ur;q=0.9"_ba << u"ur"_s << "ur"_ba
                                           << "rtl"_ba;
        // Only the entry with the unreadable weight is dropped. Vietnamese has no weight, which
        // counts as 1.
        QTest::newRow("malformed weight skipped") << "th;q=high, vi"_ba << u"vi"_s << "vi"_ba
                                                  << "ltr"_ba;
        // The wildcard names no language, so it leads to the English default just like a missing
        // header.
        QTest::newRow("only unsupported") << "sw, *;q=0.1"_ba << u"en"_s << "en"_ba
                                          << "ltr"_ba;
        QTest::newRow("upper case") << "PT-BR"_ba << u"pt"_s << "pt"_ba
                                    << "ltr"_ba;
    }
    void languageFollowsTheBrowser() {
        QFETCH(QByteArray, acceptLanguage);
        QFETCH(QString, locale);
        QFETCH(QByteArray, lang);
        QFETCH(QByteArray, dir);
        FileServerFixture server;
        // The row without a language sends no header at all, which is a different case from a
        // header with an empty value.
        const QByteArray header =
            acceptLanguage.isEmpty() ? QByteArray() : "Accept-Language: " + acceptLanguage + "\r\n";
        const QByteArray page = pageOf(server, "/", header);
        QVERIFY(page.contains("<html lang=\"" + lang + "\" dir=\"" + dir + "\">"));
        const AppLocalizations texts = lookupAppLocalizations(LocaleId::parse(locale));
        QVERIFY(page.contains(http::escapeHtml(texts.pageSendTitle()).toUtf8()));
        // Nothing is shared in this fixture, so the text for an empty share must appear, in the
        // chosen language.
        QVERIFY(page.contains(http::escapeHtml(texts.noFilesShared()).toUtf8()));
    }

    // The form posts the PIN in its body; the answer is the file itself, or a page that says why not.
    void pinFormUnlocks_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        QTest::newRow("right PIN") << "pin=2468"_ba << 200 << QString();
        QTest::newRow("wrong PIN") << "pin=1111"_ba << 403 << u"Incorrect PIN"_s;
        QTest::newRow("empty PIN") << "pin="_ba << 401 << u"PIN Required"_s;
        QTest::newRow("no PIN") << "other=1"_ba << 401 << u"PIN Required"_s;
        // The body is 13 + 4096 = 4109 bytes and holds the right PIN, yet it is refused for its
        // size. An empty `says` skips the check of the wording.
        QTest::newRow("oversized form") << "pin=2468&pad="_ba + QByteArray(4096, 'x') << 413 << QString();
    }
    void pinFormUnlocks() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, says);
        FileServerFixture server;
        const SharedFile item = server.share(hostileHtmlName, "locked content", u"2468"_s);
        RawClient client(server.port());
        const RawReply reply = client.exchange(unlockForm(item, body));
        QCOMPARE(reply.status, status);
        // The unlocked file is sent as the direct answer to the form, so it needs the same
        // attachment and sandbox headers as an ordinary download; no-store keeps the unlocked
        // content out of caches.
        if (status == 200) {
            QCOMPARE(reply.body, "locked content"_ba);
            QVERIFY(reply.header("Content-Disposition").startsWith("attachment"));
            QCOMPARE(reply.header("Content-Security-Policy"), "sandbox; default-src 'none'"_ba);
            QCOMPARE(reply.header("Cache-Control"), "no-store"_ba);
            return;
        }
        // A browser is showing this answer to a person, so refusals are pages too, unlike the JSON
        // errors of the download route.
        QCOMPARE(reply.header("Content-Type"), "text/html; charset=utf-8"_ba);
        QVERIFY(!reply.header("Content-Security-Policy").contains("unsafe-inline"));
        if (!says.isEmpty())
            QVERIFY2(reply.body.contains(says.toUtf8()), reply.body.constData());
        QVERIFY(!reply.body.contains("locked content"));
    }

    // Guesses through the form count against the same address as guesses through the download
    // route: a browser gets no more tries than a peer.
    void formGuessesShareThePeersLimit() {
        FileServerFixture server;
        const SharedFile item = server.share(u"locked.bin"_s, "locked content", u"2468"_s);
        RawClient client(server.port());
        // The guesses 0000 to 0004 are all wrong and use up the free attempts. The next request
        // has the right PIN and is still refused, because the limit is applied before the PIN is
        // looked at.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(client.exchange(unlockForm(item, "pin=000" + QByteArray::number(i))).status, 403);
        const RawReply limitedForm = client.exchange(unlockForm(item, "pin=2468"));
        QCOMPARE(limitedForm.status, 429);
        QVERIFY(limitedForm.header("Retry-After").toInt() >= 1);
        // A new connection to the download route is refused at once, so the count belongs to the
        // address and not to the connection or the route.
        RawClient peer(server.port());
        QCOMPARE(peer.exchange(get("/shared/" + item.id.toUtf8() + "?pin=2468")).status, 429);
    }

    void pinNeverReachesTheRequestLog() {
        QLoggingCategory::setFilterRules(u"quillferry.server.requests.info=true"_s);
        LogCapture log;
        QByteArray written;
        {
            // Declared before the server so that it is destroyed after it, and the server's output
            // is redirected from its start.
            StandardErrorCapture standardError;
            FileServerFixture server;
            const SharedFile item = server.share(u"locked.bin"_s, "locked content", u"97531"_s);
            RawClient client(server.port());
            QCOMPARE(client.exchange(unlockForm(item, "pin=97531")).status, 200);
            QCOMPARE(client.exchange(unlockForm(item, "pin=86420")).status, 403);
            QTest::qWait(50); // the line of the last answer is written after it was sent
            written = standardError.text();
        }
        QLoggingCategory::setFilterRules(QString());
        // Shows that the unlock requests really were logged and captured; without it, the missing
        // PINs below would prove nothing.
        QVERIFY2(written.contains("/page/unlock/"), written.constData());
        QVERIFY(!written.contains("97531"));
        QVERIFY(!written.contains("86420"));
        for (const QString &message : log.messages()) {
            QVERIFY(!message.contains(u"97531"_s));
            QVERIFY(!message.contains(u"86420"_s));
        }
    }

    // A browser's push is asked about even where every peer's push would be auto-accepted, under a
    // sender the server names and no browser can choose.
    void browserUploadIsAsked_data() {
        QTest::addColumn<bool>("accepted");
        QTest::newRow("accepted") << true;
        QTest::newRow("declined") << false;
    }
    void browserUploadIsAsked() {
        QFETCH(bool, accepted);
        // The callback keeps a reference to this list, so the list is declared before the server
        // and outlives it.
        QList<PushQuestion> questions;
        FileServerFixture server({}, [&questions](FileServerCallbacks &callbacks) {
            callbacks.askToAccept = [&questions](const PushQuestion &question) { questions.append(question); };
        });
        server.accept = true; // auto-accept on, and the fixture's rule takes anyone
        server.publish();
        RawClient client(server.port());
        // Sent without waiting for a reply, because the server holds its answer until the question
        // is answered below. The extra headers claim the identity of a trusted peer, which the
        // server must ignore.
        client.send(pageUpload("from the browser", "R%C3%A9sum%C3%A9%20%3Cb%3E.txt",
                               "x-sender-id: trusted-peer\r\nx-sender-name: Trusted Laptop\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(questions.size(), 1, 10000);
        const IncomingRequest &request = questions[0].request;
        QCOMPARE(request.senderName, u"Browser on 127.0.0.1 (Firefox)"_s);
        QCOMPARE(request.senderId, u"browser@127.0.0.1"_s);
        // The percent-encoded UTF-8 is decoded: %C3%A9 is é, %20 a space, %3C and %3E the angle
        // brackets. The brackets stay in the name because they matter only when it is written into
        // HTML.
        QCOMPARE(request.fileName, u"Résumé <b>.txt"_s);
        QVERIFY(server.acceptQuestions().isEmpty()); // the auto-accept rule was never asked
        questions[0].answer(accepted);
        const std::optional<RawReply> reply = client.read();
        QVERIFY(reply);
        QCOMPARE(reply->status, accepted ? 200 : 403);
        if (accepted) {
            // The download is polled for rather than checked once, so the test does not depend on
            // its being listed by the time the reply arrives.
            QTRY_COMPARE(server.downloads(), QStringList{u"Résumé <b>.txt"_s});
            QCOMPARE(server.downloaded(u"Résumé <b>.txt"_s), "from the browser"_ba);
        } else {
            QVERIFY(server.downloads().isEmpty());
        }
    }

    // Only the page's script sends the name header; a form of another site cannot, and a server
    // that cannot ask declines.
    void uploadsWithoutScriptOrQuestionAreRefused() {
        {
            QList<PushQuestion> questions;
            FileServerFixture server({}, [&questions](FileServerCallbacks &callbacks) {
                callbacks.askToAccept = [&questions](const PushQuestion &question) { questions.append(question); };
            });
            RawClient client(server.port());
            // This is what a plain HTML form can send across sites: a body and a form content
            // type, but no custom header. It is refused before anyone is asked.
            QCOMPARE(
                client.exchange(post("/page/upload", "pin=1", "Content-Type: application/x-www-form-urlencoded\r\n"))
                    .status,
                400);
            QVERIFY(questions.isEmpty());
        }
        // This fixture sets no callback for questions, so even a well-formed upload from the page
        // gets 403 and stores nothing.
        FileServerFixture server; // nobody to ask
        RawClient client(server.port());
        QCOMPARE(client.exchange(pageUpload("data", "a.txt")).status, 403);
        QVERIFY(server.downloads().isEmpty());
    }

    void browserNames_data() {
        QTest::addColumn<QByteArray>("userAgent");
        QTest::addColumn<QString>("name");
        QTest::newRow("firefox") << "Mozilla/5.0 (X11; Linux x86_64; rv:115.0) Gecko/20100101 Firefox/115.0"_ba
                                 << u"Firefox"_s;
        QTest::newRow("chrome") << "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
                                   "Chrome/120.0.0.0 Safari/537.36"_ba
                                << u"Chrome"_s;
        // Edge also names Chrome and Safari, and Chrome also names Safari, so the most specific
        // mark has to be looked for first.
        QTest::newRow("edge") << "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                                 "Chrome/120.0.0.0 Safari/537.36 Edg/120.0.0.0"_ba
                              << u"Edge"_s;
        QTest::newRow("safari") << "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 "
                                   "(KHTML, like Gecko) Version/17.0 Mobile/15E148 Safari/604.1"_ba
                                << u"Safari"_s;
        QTest::newRow("chrome on iOS") << "Mozilla/5.0 (iPhone) AppleWebKit/605.1.15 CriOS/120.0 Safari/604.1"_ba
                                       << u"Chrome"_s;
        QTest::newRow("unknown") << "curl/7.88.1"_ba << u"Browser"_s;
        QTest::newRow("none") << ""_ba << u"Browser"_s;
    }
    void browserNames() {
        QFETCH(QByteArray, userAgent);
        QFETCH(QString, name);
        QCOMPARE(http::browserName(userAgent), name);
    }

    // A thousand items with long ids and the longest names that escape worst: every page stays
    // below 64 KiB, every item is on exactly one page, and the pages link to each other.
    void largeSharesArePaginated_data() {
        QTest::addColumn<QString>("namePattern");
        QTest::newRow("ordinary names") << u"holiday photo %1.jpg"_s;
        // Each of the 250 quotes grows from one byte to the six of "&quot;", so a single printed
        // name takes over 1500 bytes. Pages of a fixed number of items could pass with ordinary
        // names and break the limit here.
        QTest::newRow("worst names") << QString(250, u'"') + u"%1"_s;
    }
    void largeSharesArePaginated() {
        QFETCH(QString, namePattern);
        FileServerFixture server;
        for (int i = 0; i < 1000; ++i) {
            SharedFile item;
            item.id = newUuid();
            item.name = namePattern.arg(i);
            // All items point at the one file written below, so a thousand entries need neither a
            // thousand files nor more than one publish().
            item.path = server.dir.filePath(u"shared/one"_s);
            item.size = 1;
            server.shared.append(item);
        }
        QFile one(server.dir.filePath(u"shared/one"_s));
        QVERIFY(one.open(QIODevice::WriteOnly));
        one.write("1");
        one.close();
        server.publish();

        QSet<QString> seen;
        int pages = 0;
        // The loop normally ends at the page without a next link; the bound of 1000 only stops a
        // server that links onwards without end.
        for (int number = 1; number <= 1000; ++number) {
            const QByteArray page = pageOf(server, "/?page=" + QByteArray::number(number));
            QVERIFY(!page.isEmpty());
            QVERIFY2(page.size() < 64 * 1024, QByteArray::number(page.size()).constData());
            static const QRegularExpression link(u"href=\"/shared/([^\"]+)\""_s);
            for (auto it = link.globalMatch(QString::fromUtf8(page)); it.hasNext();) {
                const QString id = it.next().captured(1);
                // Together with the final count of 1000 this proves that each item is on exactly
                // one page: no id comes twice and none is missing.
                QVERIFY2(!seen.contains(id), "an item on two pages");
                seen.insert(id);
            }
            ++pages;
            if (!page.contains("rel=\"next\""))
                break;
            QVERIFY(page.contains("href=\"/?page=" + QByteArray::number(number + 1) + "\""));
        }
        QCOMPARE(seen.size(), 1000);
        // Ten pages for 1000 items means at most 100 items a page on average, even with short
        // names.
        QVERIFY(pages >= 10);
        // Out of range, or not a number: the nearest page.
        QCOMPARE(pageOf(server, "/?page=99999"), pageOf(server, "/?page=" + QByteArray::number(pages)));
        // Text that is not a number leads to the first page, while a number that is too large
        // leads to the last, whose number equals the count of pages visited.
        QCOMPARE(pageOf(server, "/?page=abc"), pageOf(server, "/"));
    }
};

QTEST_GUILESS_MAIN(TestFileServerPage)
#include "tst_file_server_page.moc"
