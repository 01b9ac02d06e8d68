#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <stdexcept>

namespace qf {

// A catalogue file that is missing or is not one JSON object of texts.
class CatalogueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The keyed text patterns of one locale, as read from its catalogue file. A catalogue may have a
// fallback (Traditional Chinese takes Chinese) that answers for keys it lacks.
class Catalogue {
public:
    // Throws CatalogueError.
    static std::shared_ptr<const Catalogue> fromJson(const QString &localeName, const QByteArray &utf8,
                                                     std::shared_ptr<const Catalogue> fallback = nullptr);
    // The catalogue compiled into the program, read once and then shared. A name with a script
    // ("zh_Hant") falls back to the catalogue of its language. Throws CatalogueError.
    static std::shared_ptr<const Catalogue> bundled(const QString &localeName);
    static QString resourcePath(const QString &localeName);

    const QString &localeName() const { return localeName_; }
    const Catalogue *fallback() const { return fallback_.get(); }
    // The keys the file itself has, in file order.
    const QStringList &ownKeys() const { return keys_; }
    std::optional<QString> ownText(const QString &key) const;
    // The own text, else the fallback's; empty when neither has the key.
    QString text(const QString &key) const;

private:
    QString localeName_;
    QStringList keys_;
    QHash<QString, QString> texts_;
    std::shared_ptr<const Catalogue> fallback_;
};

} // namespace qf
