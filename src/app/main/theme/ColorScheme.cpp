/*
 * Derives a theme's colours from two seed colours and answers questions about them. fromSeed()
 * keeps each seed's hue and picks a lightness per role, with fixed values for error, success and
 * warning. lerp() blends two finished schemes through the property list, and the remaining methods
 * choose or mix colours from the scheme they are called on.
 */
#include "main/theme/ColorScheme.h"

#include "common/widgets/DialogType.h"
#include "main/theme/Tones.h"

#include <QMetaProperty>

namespace qf {

const QColor ColorScheme::seedColor{0x25, 0x63, 0xEB};
const QColor ColorScheme::secondaryColor{0x7C, 0x3A, 0xED};

namespace {

// Neutral surfaces keep a trace of the seed's hue.
constexpr double neutralChroma = 4.0;
constexpr double neutralVariantChroma = 8.0;
// An upper limit, not a fixed value: a seed with less chroma keeps its own in the containers.
constexpr double containerChroma = 40.0;

// Blends the stored sRGB channels and the alpha in a straight line: 0.2 and 0.6 at t = 0.25 give
// 0.3.
QColor mix(const QColor &a, const QColor &b, double t) {
    auto channel = [t](float x, float y) { return float(x + (y - x) * t); };
    return QColor::fromRgbF(channel(a.redF(), b.redF()), channel(a.greenF(), b.greenF()), channel(a.blueF(), b.blueF()),
                            channel(a.alphaF(), b.alphaF()));
}

} // namespace

ColorScheme ColorScheme::fromSeed(const QColor &seed, const QColor &secondary, bool dark) {
    const Lch p = toLch(seed);
    const Lch s = toLch(secondary);
    // One role, two lightnesses: pick(90, 30) is 90 in the light scheme and 30 in the dark one.
    auto pick = [dark](double lightTone, double darkTone) { return dark ? darkTone : lightTone; };
    auto primaryTone = [&](double t) { return tone(p.hue, p.chroma, t); };
    auto primaryContainerTone = [&](double t) { return tone(p.hue, std::min(p.chroma, containerChroma), t); };
    auto secondaryContainerTone = [&](double t) { return tone(s.hue, std::min(s.chroma, containerChroma), t); };
    auto neutral = [&](double t) { return tone(p.hue, neutralChroma, t); };
    auto neutralVariant = [&](double t) { return tone(p.hue, neutralVariantChroma, t); };

    ColorScheme scheme;
    scheme.dark = dark;
    // The brand blue itself in light mode; a light tone of it on dark surfaces, where the seed
    // would be too dark to read.
    scheme.primary = dark ? primaryTone(80) : seed;
    scheme.onPrimary = dark ? primaryTone(20) : QColor(Qt::white);
    // A container and its label stay far apart in lightness so that the text can be read: 90
    // against 10 in light mode, 30 against 90 in dark mode.
    scheme.primaryContainer = primaryContainerTone(pick(90, 30));
    scheme.onPrimaryContainer = primaryContainerTone(pick(10, 90));
    // The same in both modes, which is why its label can be white in both.
    scheme.secondary = secondary;
    scheme.onSecondary = Qt::white;
    scheme.secondaryContainer = secondaryContainerTone(pick(90, 30));
    scheme.onSecondaryContainer = secondaryContainerTone(pick(10, 90));
    scheme.error = dark ? QColor(0xFF, 0xB4, 0xAB) : QColor(0xBA, 0x1A, 0x1A);
    scheme.onError = dark ? QColor(0x69, 0x00, 0x05) : QColor(Qt::white);
    scheme.errorContainer = dark ? QColor(0x93, 0x00, 0x0A) : QColor(0xFF, 0xDA, 0xD6);
    scheme.onErrorContainer = dark ? QColor(0xFF, 0xDA, 0xD6) : QColor(0x41, 0x00, 0x02);
    scheme.surface = neutral(pick(98, 6));
    scheme.onSurface = neutral(pick(10, 90));
    scheme.onSurfaceVariant = neutralVariant(pick(30, 80));
    // Containers step away from the surface in opposite directions: 98, 94, 90 in light mode and
    // 6, 12, 22 in dark mode.
    scheme.surfaceContainer = neutral(pick(94, 12));
    scheme.surfaceContainerHighest = neutral(pick(90, 22));
    scheme.outline = neutralVariant(pick(50, 60));
    scheme.outlineVariant = neutralVariant(pick(80, 30));
    // Reads surfaceContainerHighest, so it must come after that role is set.
    scheme.card = dark ? scheme.surfaceContainerHighest : QColor(Qt::white);
    // Deeper in light mode: icons on their faint tiles and "Online" on white need the contrast.
    scheme.success = dark ? QColor(0x4C, 0xAF, 0x50) : QColor(0x2E, 0x7D, 0x32);
    scheme.warning = dark ? QColor(0xFF, 0x98, 0x00) : QColor(0xB4, 0x53, 0x09);
    return scheme;
}

ColorScheme ColorScheme::lerp(const ColorScheme &a, const ColorScheme &b, double t) {
    // The ends exactly, not within rounding of them.
    if (t <= 0.0)
        return a;
    if (t >= 1.0)
        return b;
    // The copy supplies what cannot be blended: the dark flag switches at the halfway point.
    ColorScheme result = t < 0.5 ? a : b;
    const QMetaObject &meta = staticMetaObject;
    // Only members declared as properties are visited. A colour added without a Q_PROPERTY would
    // not fade but jump at t = 0.5.
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        if (property.metaType() != QMetaType::fromType<QColor>())
            continue;
        const QColor from = property.readOnGadget(&a).value<QColor>();
        const QColor to = property.readOnGadget(&b).value<QColor>();
        property.writeOnGadget(&result, mix(from, to, t));
    }
    return result;
}

QColor ColorScheme::readableOn(const QColor &background) const {
    const QColor light(Qt::white), dark(0x1B, 0x1B, 0x1F);
    // On the seed blue, white reaches about 5.2 and the near-black about 3.3, so white wins; a tie
    // also goes to white.
    return contrastRatio(background, light) >= contrastRatio(background, dark) ? light : dark;
}

QColor ColorScheme::toneColor(const QString &name) const {
    // Light tones dark enough for white cards, dark tones light enough for dark ones.
    struct Tone {
        const char *name;
        QRgb light, dark;
    };
    static constexpr Tone tones[] = {
        {"red", 0xc62828, 0xef9a9a},    {"blue", 0x1565c0, 0x90caf9},  {"purple", 0x6a1b9a, 0xce93d8},
        {"orange", 0xb45309, 0xffcc80}, {"amber", 0x8d6e00, 0xffe082},
    };
    // Here dark alone is the scheme's flag, while candidate.dark is the entry's colour. fromRgb()
    // makes the colour opaque, so the table needs no alpha.
    for (const Tone &candidate : tones)
        if (name == QLatin1String(candidate.name))
            return QColor::fromRgb(dark ? candidate.dark : candidate.light);
    if (name == u"green")
        return success;
    if (name == u"secondary") {
        // The brand violet is too dark for dark cards; there, a light tone of its hue.
        const Lch violet = toLch(secondary);
        return dark ? qf::tone(violet.hue, violet.chroma, 80) : secondary;
    }
    if (name == u"grey")
        return onSurfaceVariant;
    if (name == u"error")
        return error;
    return primary;
}

QColor ColorScheme::tileColor(const QColor &icon) const {
    // With its alpha dropped, a translucent icon gets the same solid tile as an opaque one. A
    // black icon on a white card gives 1 - 0.14 = 0.86 in each channel.
    QColor opaque = icon;
    opaque.setAlphaF(1.0f);
    return mix(card, opaque, tileWash);
}

QColor ColorScheme::dialogColor(int dialogType) const {
    // Info leaves the switch and shares the primary colour with values that have no case.
    switch (DialogType::Value(dialogType)) {
    case DialogType::Success: return success;
    case DialogType::Error: return error;
    case DialogType::Warning: return warning;
    case DialogType::Info: break;
    }
    return primary;
}

} // namespace qf
