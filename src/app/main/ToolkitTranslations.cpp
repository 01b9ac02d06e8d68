/*
 * Keeps at most one Qt catalogue installed in the application, replacing it on each language
 * change and removing it on destruction.
 */
#include "main/ToolkitTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace qf {

ToolkitTranslations::~ToolkitTranslations() {
    if (installed_)
        QCoreApplication::removeTranslator(installed_.get());
}

void ToolkitTranslations::apply(const QString &localeName) {
    if (installed_) {
        QCoreApplication::removeTranslator(installed_.get());
        installed_.reset();
    }
    // Kept only if both loading and installing succeed; otherwise installed_ stays empty and no
    // translator remains from the previous language.
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(QLocale(localeName), QStringLiteral("qt"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator.get()))
        installed_ = std::move(translator);
}

} // namespace qf
