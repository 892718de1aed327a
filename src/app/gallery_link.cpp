/*
 * Returns the text unchanged only when everything before its first colon is exactly lowercase
 * "kelvane"; any other text gives nothing.
 */
#include "app/gallery_link.h"

namespace kelvane {

std::optional<QString> galleryLink(const QString& text) {
    static const QString scheme = QStringLiteral("kelvane");
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0 || QStringView(text).left(colon) != scheme) {
        return std::nullopt;
    }
    return text;
}

} // namespace kelvane
