#pragma once

#include <QString>
#include <optional>

namespace kelvane {

// The link itself, untouched, when its scheme is exactly "kelvane"; nothing for any other text. The
// scheme is read from the raw text because QUrl lower-cases it, and "Kelvane:" is not our scheme.
std::optional<QString> galleryLink(const QString& text);

} // namespace kelvane
