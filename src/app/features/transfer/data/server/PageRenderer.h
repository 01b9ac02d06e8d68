#pragma once

#include "features/transfer/data/FileServerSnapshot.h"
#include "features/transfer/data/server/PageLanguage.h"

#include <QByteArray>
#include <QHash>
#include <memory>

namespace qf::http {

// The HTML of the page at "/" that any browser can open: the device's name, its shared items with
// download links and PIN forms, texts inline, and a form to send to this device. Every text from
// the stored items is escaped; the page carries no script of its own (it loads "/page.js").
class PageRenderer {
public:
    // Each page stays below this many bytes whatever the names are: items are cut into pages by
    // their rendered size, at most maxItemsPerPage each.
    static constexpr qsizetype pageBudget = 56 * 1024;
    static constexpr qsizetype maxItemsPerPage = 100;
    // Longer names and texts are cut where the page shows them; downloads stay whole.
    static constexpr qsizetype maxShownName = 200;
    static constexpr qsizetype maxShownText = 2000;

    explicit PageRenderer(const PageCatalogues &catalogues) : catalogues_(catalogues) {}

    struct Page {
        QByteArray html;
        int number = 1; // the page shown, 1-based, within 1..count
        int count = 1;
    };
    // Page `number` (out of range: the nearest one). Called on one thread only: where the pages
    // of the current snapshot break is kept between calls.
    Page render(const FileServerSnapshotPtr &snapshot, const LocaleId &locale, int number) const;
    // A short page with a title, a message and a way back to the list (PIN refused, and so on).
    QByteArray notice(const FileServerSnapshot &snapshot, const LocaleId &locale, const QString &title,
                      const QString &message) const;

private:
    struct Layout;
    std::shared_ptr<const Layout> layoutOf(const FileServerSnapshotPtr &snapshot, const LocaleId &locale) const;

    const PageCatalogues &catalogues_;
    mutable std::weak_ptr<const FileServerSnapshot> cachedSnapshot_;
    mutable QHash<QString, std::shared_ptr<const Layout>> layouts_; // by locale, for cachedSnapshot_
};

// The kind of a shared item as the page's icon shows it: "text", "image", "video", "audio",
// "archive", "pdf", "document" or "file".
QString pageItemKind(const SharedFile &item);

} // namespace qf::http
