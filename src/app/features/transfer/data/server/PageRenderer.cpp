/*
 * Builds the HTML of the shared-items page and of short notices. For a list page, layoutOf renders
 * each item of the snapshot once per locale and records where pages break; render then picks one
 * page's fragments, checks those files on disk and wraps the result in head, navigation and send
 * form. The stored layouts belong to one snapshot and are dropped when another arrives, even
 * though the methods are const. Text goes through the escaping helpers before it is joined to
 * markup, and prepared fragments are inserted as they are.
 */
#include "features/transfer/data/server/PageRenderer.h"

#include "features/downloads/domain/ByteSize.h"
#include "features/transfer/data/SharedFileAccess.h"
#include "features/transfer/data/server/HtmlEscape.h"
#include "l10n/LocaleResolution.h"

#include <QHash>
#include <QUrl>
#include <algorithm>

namespace qf::http {

namespace {

// For text content and quoted attribute values alike; passing its result through it again would
// show the entities themselves.
QByteArray html(const QString &text) { return escapeHtml(text).toUtf8(); }

// At most `length` characters and an ellipsis, never half of a surrogate pair.
QString shown(const QString &text, qsizetype length, bool *cut = nullptr) {
    // Measured in UTF-16 units, with the ellipsis on top: a text of exactly `length` units stays
    // whole, and a cut one can be `length` + 1 long.
    if (cut)
        *cut = text.size() > length;
    if (text.size() <= length)
        return text;
    qsizetype end = length;
    // A high surrogate in the last kept place has its partner just beyond the cut. With a length
    // of 200 and an emoji at units 199 and 200, only 199 units are kept.
    if (text.at(end - 1).isHighSurrogate())
        --end;
    return text.first(end) + QChar(0x2026);
}

// Percent-encoding comes first and turns a slash into %2F, so the id stays a single path segment.
QByteArray itemPath(const SharedFile &item) { return html(QString::fromLatin1(QUrl::toPercentEncoding(item.id))); }

QByteArray langAttribute(const LocaleId &locale) {
    // The country is left out, so Traditional Chinese gives "zh-Hant" whatever the region.
    QString tag = locale.languageCode;
    if (!locale.scriptCode.isEmpty())
        tag += QLatin1Char('-') + locale.scriptCode;
    return html(tag);
}

// Leaves body and main open; the caller appends its sections and must close both.
QByteArray documentStart(const FileServerSnapshot &snapshot, const LocaleId &locale, const AppLocalizations &texts,
                         const QString &title) {
    const QString device = snapshot.deviceName.isEmpty() ? texts.appTitle() : snapshot.deviceName;
    QByteArray out;
    out += "<!DOCTYPE html><html lang=\"" + langAttribute(locale) + "\" dir=\"" +
           (isRightToLeft(locale) ? "rtl" : "ltr") +
           "\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
           "<meta name=\"color-scheme\" content=\"light dark\"><title>" +
           html(title.isEmpty() ? device : title + QStringLiteral(" · ") + device) +
           "</title><link rel=\"stylesheet\" href=\"/page.css\"><script src=\"/page.js\" defer></script></head>";
    // What the script says comes from here: the page has no script of its own.
    out += "<body data-copied=\"" + html(texts.pageCopied()) + "\" data-copy-failed=\"" + html(texts.pageCopyFailed()) +
           "\" data-sent=\"" + html(texts.pageSent()) + "\" data-declined=\"" + html(texts.pageDeclined()) +
           "\" data-busy=\"" + html(texts.sendBusy()) + "\" data-waiting=\"" + html(texts.pageWaiting()) +
           "\" data-sending=\"" + html(texts.sending()) + "\" data-failed=\"" + html(texts.sendingFailed()) +
           "\" data-nothing=\"" + html(texts.pageNothingToSend()) + "\">";
    out += "<header class=\"top\"><span class=\"brand\">" + html(texts.appTitle()) + "</span><h1><bdi>" + html(device) +
           "</bdi></h1></header><main>";
    return out;
}

// The texts every item repeats, looked up and escaped once per page rather than once per item.
struct ItemTexts {
    // The members hold escaped HTML, so fileItem inserts them without another call to html().
    explicit ItemTexts(const AppLocalizations &texts)
        : download(html(texts.download())), enterPin(html(texts.enterPin())), copy(html(texts.pageCopy())),
          textCut(html(texts.pageTextCut())) {}
    QByteArray download;
    QByteArray enterPin;
    QByteArray copy;
    QByteArray textCut;
};

// Renders one list entry from the item alone, without touching the disk; the size shown is
// whatever item.size says. `index` is the position in the whole snapshot, which keeps element ids
// distinct within a page.
QByteArray fileItem(const SharedFile &item, const ItemTexts &texts, int index) {
    // Needs no escaping before it goes into the class name, since pageItemKind returns only its
    // own fixed words.
    const QByteArray kind = pageItemKind(item).toLatin1();
    QByteArray out = "<li class=\"item\"><span class=\"icon k-" + kind + "\"></span><div class=\"meta\">";
    // Isolated, so that a name in another direction sits on the page's side and cannot reorder
    // what follows it.
    out += "<span class=\"name\"><bdi>" + html(shown(item.name, PageRenderer::maxShownName)) + "</bdi></span>";
    out += "<span class=\"info\"><span class=\"size\" dir=\"ltr\">" + html(formatByteSize(item.size)) + "</span>";
    if (item.isProtected())
        out += "<span class=\"pin\">PIN</span>";
    out += "</span></div>";
    // A protected item gets a form that posts the PIN instead of a direct link, which also keeps
    // the PIN out of the address.
    if (item.isProtected()) {
        out += "<form class=\"unlock\" method=\"post\" action=\"/page/unlock/" + itemPath(item) +
               "\"><input type=\"password\" name=\"pin\" inputmode=\"numeric\" autocomplete=\"off\" required "
               "maxlength=\"64\" placeholder=\"" +
               texts.enterPin + "\" aria-label=\"" + texts.enterPin + "\"><button type=\"submit\">" + texts.download +
               "</button></form>";
    } else {
        out += "<a class=\"button\" href=\"/shared/" + itemPath(item) + "\">" + texts.download + "</a>";
    }
    // The text of a protected item must not be put in the page, or it could be read without the
    // PIN.
    if (item.type == SharedFileType::text && !item.isProtected() && item.textContent) {
        bool cut = false;
        const QString text = shown(*item.textContent, PageRenderer::maxShownText, &cut);
        // Ties the copy button to its textarea: the item at index 7 has the id "t7", which is
        // repeated in data-target.
        const QByteArray id = "t" + QByteArray::number(index);
        out += "<div class=\"text-body\"><textarea class=\"text-content\" id=\"" + id +
               "\" readonly rows=\"3\" dir=\"auto\">" + escapeHtml(text, LineBreaks::keep).toUtf8() +
               "</textarea><div class=\"text-actions\"><button type=\"button\" class=\"copy\" data-target=\"" + id +
               "\" hidden>" + texts.copy +
               "</button><span class=\"copy-status\" role=\"status\" aria-live=\"polite\"></span></div>";
        if (cut)
            out += "<p class=\"note\">" + texts.textCut + "</p>";
        out += "</div>";
    }
    out += "</li>";
    return out;
}

// Gives nothing for a single page. Otherwise the link back is missing on the first page and the
// link forward on the last, so neither leads outside 1..count.
QByteArray pageLinks(const AppLocalizations &texts, int number, int count) {
    if (count <= 1)
        return {};
    QByteArray out = "<nav class=\"pages\">";
    if (number > 1)
        out += "<a class=\"button secondary\" rel=\"prev\" href=\"/?page=" + QByteArray::number(number - 1) + "\">" +
               html(texts.pagePrevious()) + "</a>";
    out += "<span>" + html(texts.pagePosition(number, count)) + "</span>";
    if (number < count)
        out += "<a class=\"button secondary\" rel=\"next\" href=\"/?page=" + QByteArray::number(number + 1) + "\">" +
               html(texts.pageNext()) + "</a>";
    out += "</nav>";
    return out;
}

QByteArray sendSection(const AppLocalizations &texts) {
    // The form starts hidden and the noscript note takes its place where scripts are off. The
    // maxlength only limits typing in the browser, so it does not bound what a request can
    // contain.
    return "<section class=\"card send\"><h2>" + html(texts.pageSendTitle()) + "</h2><noscript><p class=\"note\">" +
           html(texts.pageNeedsScript()) + "</p></noscript><form id=\"send\" hidden><label class=\"field\"><span>" +
           html(texts.sendFiles()) +
           "</span><input type=\"file\" name=\"files\" multiple></label><label class=\"field\"><span>" +
           html(texts.sendText()) +
           "</span><textarea name=\"text\" rows=\"3\" dir=\"auto\" maxlength=\"100000\"></textarea></label>"
           "<button type=\"submit\">" +
           html(texts.pageSend()) +
           "</button><p class=\"status\" role=\"status\" aria-live=\"polite\"></p></form></section>";
}

} // namespace

// The item's type decides before its name does: a shared text is "text" even when its name ends in
// ".pdf". For other items the extension is looked up without regard to case, and an unknown one
// gives "file".
QString pageItemKind(const SharedFile &item) {
    if (item.type == SharedFileType::text)
        return QStringLiteral("text");
    // Taken after the last dot, so "backup.tar.GZ" gives "gz" and thus "archive". Without a dot,
    // lastIndexOf returns -1 and the whole name is taken, which is why the return below checks for
    // a dot: a file named just "pdf" is a "file".
    const QString extension = item.name.mid(item.name.lastIndexOf(QLatin1Char('.')) + 1).toLower();
    // Built on the first call and reused; the initialisation of a local static is thread-safe in
    // C++.
    static const QHash<QString, QString> kinds = [] {
        QHash<QString, QString> table;
        const auto add = [&](const char *kind, std::initializer_list<const char *> extensions) {
            for (const char *e : extensions)
                table.insert(QLatin1String(e), QLatin1String(kind));
        };
        add("image", {"png", "jpg", "jpeg", "gif", "webp", "bmp", "svg", "heic", "heif", "tif", "tiff", "avif"});
        add("video", {"mp4", "mkv", "mov", "avi", "webm", "m4v", "mpg", "mpeg", "3gp"});
        add("audio", {"mp3", "wav", "flac", "ogg", "oga", "opus", "m4a", "aac", "wma"});
        add("archive", {"zip", "tar", "gz", "tgz", "bz2", "xz", "7z", "rar", "zst", "deb", "rpm"});
        add("pdf", {"pdf"});
        add("document", {"txt", "md", "doc", "docx", "odt", "rtf", "xls", "xlsx", "ods", "csv", "ppt", "pptx", "odp",
                         "html", "htm", "json", "xml"});
        return table;
    }();
    return item.name.contains(QLatin1Char('.')) ? kinds.value(extension, QStringLiteral("file"))
                                                : QStringLiteral("file");
}

// The starts rise strictly and begin with 0, so there is at least one page, even for an empty
// list.
struct PageRenderer::Layout {
    QList<QByteArray> fragments; // one per item, as stored
    QList<qsizetype> pageStarts; // index of each page's first item
};

std::shared_ptr<const PageRenderer::Layout> PageRenderer::layoutOf(const FileServerSnapshotPtr &snapshot,
                                                                   const LocaleId &locale) const {
    // Kept while the snapshot is the current one: a page request then renders only its own items.
    if (cachedSnapshot_.lock() != snapshot) {
        layouts_.clear();
        cachedSnapshot_ = snapshot;
    }
    const QString key = locale.name();
    // A locale not laid out yet gives a null pointer here and falls through to rendering.
    if (const auto cached = layouts_.value(key))
        return cached;
    // Every item is rendered to know where the pages break, so that page N is the same page for
    // every visitor.
    const ItemTexts itemTexts(catalogues_.texts(locale));
    auto layout = std::make_shared<Layout>();
    // The first page exists before any item is seen; render relies on this for its clamp.
    layout->pageStarts.append(0);
    qsizetype pageBytes = 0;
    const QList<SharedFile> &items = snapshot->sharedFiles;
    layout->fragments.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        QByteArray fragment = fileItem(items[i], itemTexts, int(i));
        const qsizetype itemsOnPage = i - layout->pageStarts.last();
        // A page breaks before the item that would exceed either limit. With 57000 bytes on the
        // page and a fragment of 600, the sum of 57600 passes the budget of 57344, so the item
        // opens a new page. The test for a non-empty page lets an item larger than the budget
        // stand alone instead of leaving an empty page before it.
        if (itemsOnPage > 0 && (itemsOnPage >= maxItemsPerPage || pageBytes + fragment.size() > pageBudget)) {
            layout->pageStarts.append(i);
            pageBytes = 0;
        }
        // Counts item fragments only; the head, navigation and send form come on top of the
        // budget.
        pageBytes += fragment.size();
        layout->fragments.append(std::move(fragment));
    }
    layouts_.insert(key, layout);
    return layout;
}

// Combines the stored layout with a fresh look at the files, so page breaks stay put while the
// sizes shown are current. A page may therefore hold fewer items than its range when files have
// gone.
PageRenderer::Page PageRenderer::render(const FileServerSnapshotPtr &snapshotPtr, const LocaleId &locale,
                                        int number) const {
    const FileServerSnapshot &snapshot = *snapshotPtr;
    const AppLocalizations &texts = catalogues_.texts(locale);
    const ItemTexts itemTexts(texts);
    // Held for the whole call, since the references below point into it.
    const std::shared_ptr<const Layout> layout = layoutOf(snapshotPtr, locale);
    const QList<qsizetype> &pageStarts = layout->pageStarts;
    const QList<QByteArray> &rendered = layout->fragments;
    const QList<SharedFile> &items = snapshot.sharedFiles;

    Page page;
    page.count = int(pageStarts.size());
    // With 3 pages, 0 becomes 1 and 9 becomes 3. The clamp needs a count of at least 1.
    page.number = std::clamp(number, 1, page.count);
    const qsizetype first = pageStarts[page.number - 1];
    // The range excludes `end`. With starts 0, 100 and 180 and 200 items, page 2 covers 100 to 179
    // and page 3 runs to the end of the list.
    const qsizetype end = page.number < page.count ? pageStarts[page.number] : items.size();

    // Only the items shown are looked at on disk.
    QByteArray list;
    int shownItems = 0;
    for (qsizetype i = first; i < end; ++i) {
        // A file deleted since it was shared is left out, as the listing leaves it out.
        const std::optional<qint64> size = sharedfiles::currentSize(items[i]);
        if (!size)
            continue;
        ++shownItems;
        // The stored fragment already shows this size. Otherwise the item is rendered again from a
        // copy, as the snapshot is const, and the stored fragment stays as it was.
        if (*size == items[i].size) {
            list += rendered[i];
        } else {
            SharedFile current = items[i];
            current.size = *size;
            list += fileItem(current, itemTexts, int(i));
        }
    }

    QByteArray &out = page.html;
    out.reserve(pageBudget + 8 * 1024);
    out += documentStart(snapshot, locale, texts, {});
    out += "<section class=\"card\"><h2>" + html(texts.sharedFiles()) + "</h2>";
    // Only a sole page may say that nothing is shared: with several pages, one whose files have
    // all gone says nothing about the others, so it shows an empty list with its links.
    if (shownItems == 0 && page.count == 1)
        out += "<p class=\"empty\">" + html(texts.noFilesShared()) + "</p>";
    else
        out += "<ul class=\"items\">" + list + "</ul>";
    out += pageLinks(texts, page.number, page.count);
    out += "</section>";
    out += sendSection(texts);
    out += "</main></body></html>";
    return page;
}

// Uses the same start as the list page, with the title placed before the device name in the window
// title. The title and message are escaped here, so callers pass plain text.
QByteArray PageRenderer::notice(const FileServerSnapshot &snapshot, const LocaleId &locale, const QString &title,
                                const QString &message) const {
    const AppLocalizations &texts = catalogues_.texts(locale);
    QByteArray out = documentStart(snapshot, locale, texts, title);
    out += "<section class=\"card notice\"><h2>" + html(title) + "</h2><p>" + html(message) +
           "</p><a class=\"button\" href=\"/\">" + html(texts.pageBack()) + "</a></section></main></body></html>";
    return out;
}

} // namespace qf::http
