#pragma once

#include <QString>
#include <QTranslator>
#include <memory>

namespace qf {

// Qt's own catalogues for the texts built into its controls and dialogs (standard buttons,
// file dialogs), in the interface language. Our texts come from the catalogue in l10n/.
class ToolkitTranslations {
public:
    ~ToolkitTranslations();

    // Installs the catalogue of the language named like "de" or "zh_Hant"; English and
    // languages Qt has no catalogue for use Qt's built-in English texts.
    void apply(const QString &localeName);

private:
    std::unique_ptr<QTranslator> installed_;
};

} // namespace qf
