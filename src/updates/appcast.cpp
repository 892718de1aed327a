/*
 * Parses an RSS update feed with QXmlStreamReader into UpdateItems and picks the newest one above
 * the running version. readAppcast checks the root and hands the first channel to readChannel,
 * which passes each unqualified <item> to readItem. readItem gathers raw values into ItemFields
 * and builds an UpdateItem only after the whole item is read, so the order of an item's children
 * does not matter. Structural errors throw UpdateError with a translated reason, and items lacking
 * essentials are dropped without an error.
 */
#include "updates/appcast.h"

#include "updates/update_error.h"
#include "updates/version_comparison.h"

#include <QCoreApplication>
#include <QXmlStreamReader>

namespace kelvane {

namespace {

QString unreadable(const QString& reason) {
    return QCoreApplication::translate("Appcast", "The update feed could not be read: %1").arg(reason);
}

QString syntaxError(const QXmlStreamReader& reader) {
    return QCoreApplication::translate("Appcast", "%1 (line %2)")
        .arg(reader.errorString())
        .arg(reader.lineNumber());
}

// Matching is by namespace URI, not by prefix, so any prefix bound to appcastNamespace is
// accepted.
bool isOurs(const QXmlStreamReader& reader, QStringView name) {
    return reader.namespaceUri() == QLatin1String(appcastNamespace) && reader.name() == name;
}

// Surrounding whitespace is allowed, so " 1024 " gives 1024. Zero, negative, non-numeric or
// overflowing text gives nothing, and the item is then dropped.
std::optional<qint64> byteCount(QStringView text) {
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok || value <= 0) {
        return std::nullopt;
    }
    return value;
}

// An invalid URL, one without a host, or any scheme other than http or https gives an empty QUrl.
// Its isValid() is false, so readItem drops the item.
QUrl archiveAddress(QStringView text) {
    const QUrl address(text.trimmed().toString(), QUrl::StrictMode);
    if (!address.isValid() || address.host().isEmpty() ||
        (address.scheme() != QLatin1String("https") && address.scheme() != QLatin1String("http"))) {
        return {};
    }
    return address;
}

// The versions are kept per source so that the enclosure's attributes can win over the item's
// elements, whichever comes first.
struct ItemFields {
    QString elementVersion;
    QString elementShortVersion;
    QString enclosureVersion;
    QString enclosureShortVersion;
    QUrl address;
    std::optional<qint64> length;
    QString signature;
    QUrl releaseNotesAddress;
    QString description;
    bool hasEnclosure = false;
};

// Only the first unqualified <enclosure> gets here. An unusable url or length is stored empty and
// rejects the item later. Skipping to the element's end lets readItem's loop continue with the
// next sibling.
void readEnclosure(QXmlStreamReader& reader, ItemFields& fields) {
    const QXmlStreamAttributes attributes = reader.attributes();
    fields.hasEnclosure = true;
    fields.address = archiveAddress(attributes.value(QStringLiteral("url")));
    fields.length = byteCount(attributes.value(QStringLiteral("length")));
    const QString ours = QLatin1String(appcastNamespace);
    fields.enclosureVersion = attributes.value(ours, QStringLiteral("version")).trimmed().toString();
    fields.enclosureShortVersion =
        attributes.value(ours, QStringLiteral("shortVersionString")).trimmed().toString();
    fields.signature = attributes.value(ours, QStringLiteral("edSignature")).trimmed().toString();
    reader.skipCurrentElement();
}

// Reads one <item>; the reader stands on its start and is left on its end.
std::optional<UpdateItem> readItem(QXmlStreamReader& reader) {
    ItemFields fields;
    // readNextStartElement returns false at the item's end tag, which leaves the reader where
    // readChannel expects it.
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("enclosure") && reader.namespaceUri().isEmpty() &&
            !fields.hasEnclosure) {
            readEnclosure(reader, fields);
        } else if (isOurs(reader, u"version")) {
            fields.elementVersion = reader.readElementText().trimmed();
        } else if (isOurs(reader, u"shortVersionString")) {
            fields.elementShortVersion = reader.readElementText().trimmed();
        } else if (isOurs(reader, u"releaseNotesLink")) {
            // An unusable notes link is ignored rather than rejecting the item, and the
            // description then serves as the notes text.
            const QUrl notes(reader.readElementText().trimmed(), QUrl::StrictMode);
            if (notes.isValid() &&
                (notes.scheme() == QLatin1String("https") || notes.scheme() == QLatin1String("http"))) {
                fields.releaseNotesAddress = notes;
            }
        } else if (reader.name() == QLatin1String("description") && reader.namespaceUri().isEmpty()) {
            // IncludeChildElements collects the text inside nested markup instead of stopping with
            // an error on it.
            fields.description = reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else {
            reader.skipCurrentElement();
        }
    }
    // An empty enclosure version with <version>2.1</version> gives "2.1". An enclosure version of
    // "2.2" would win over it.
    const QString version =
        !fields.enclosureVersion.isEmpty() ? fields.enclosureVersion : fields.elementVersion;
    if (version.isEmpty() || !fields.address.isValid() || !fields.length) {
        return std::nullopt;
    }
    QString displayVersion =
        !fields.enclosureShortVersion.isEmpty() ? fields.enclosureShortVersion : fields.elementShortVersion;
    // displayVersion falls back to version, and the description is kept only when there is no
    // release-notes link.
    return UpdateItem{
        .version = version,
        .displayVersion = displayVersion.isEmpty() ? version : displayVersion,
        .archiveAddress = fields.address,
        .archiveLength = *fields.length,
        .edSignature = fields.signature,
        .releaseNotesAddress = fields.releaseNotesAddress,
        .releaseNotesText = fields.releaseNotesAddress.isEmpty() ? fields.description : QString(),
    };
}

void readChannel(QXmlStreamReader& reader, std::vector<UpdateItem>& items) {
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("item") && reader.namespaceUri().isEmpty()) {
            if (std::optional<UpdateItem> item = readItem(reader)) {
                items.push_back(std::move(*item));
            }
        } else {
            reader.skipCurrentElement();
        }
    }
}

} // namespace

std::vector<UpdateItem> readAppcast(const QByteArray& document) {
    // trimmed() also catches whitespace-only input, which would otherwise surface as a less
    // readable XML syntax error.
    if (document.trimmed().isEmpty()) {
        throw UpdateError(unreadable(QCoreApplication::translate("Appcast", "it is empty")));
    }
    QXmlStreamReader reader(document);
    std::vector<UpdateItem> items;
    // No start element at all means the input ended early or has a syntax error, which the
    // reader's error string and line describe.
    if (!reader.readNextStartElement()) {
        throw UpdateError(unreadable(syntaxError(reader)));
    }
    if (reader.name() != QLatin1String("rss") || !reader.namespaceUri().isEmpty()) {
        throw UpdateError(unreadable(QCoreApplication::translate("Appcast", "it is not an RSS document")));
    }
    bool sawChannel = false;
    while (reader.readNextStartElement()) {
        // Only the first channel is read; later channels are skipped like any other child of rss.
        if (reader.name() == QLatin1String("channel") && !sawChannel) {
            sawChannel = true;
            readChannel(reader, items);
        } else {
            reader.skipCurrentElement();
        }
    }
    // Whatever follows the root element must still be well-formed.
    while (!reader.atEnd() && !reader.hasError()) {
        reader.readNext();
    }
    // This also reports errors met while reading items, because readNextStartElement stops on an
    // error and leaves hasError set.
    if (reader.hasError()) {
        throw UpdateError(unreadable(syntaxError(reader)));
    }
    if (!sawChannel) {
        throw UpdateError(unreadable(QCoreApplication::translate("Appcast", "it has no channel")));
    }
    return items;
}

// Items not strictly newer than runningVersion are skipped. Among equal versions the first one
// wins, because only a strictly greater version replaces it. Empty input, or no newer item, gives
// nothing.
std::optional<UpdateItem> newestUpdate(const std::vector<UpdateItem>& items, const QString& runningVersion) {
    const UpdateItem* newest = nullptr;
    for (const UpdateItem& item : items) {
        if (compareVersions(item.version, runningVersion) != std::strong_ordering::greater) {
            continue;
        }
        if (!newest || compareVersions(item.version, newest->version) == std::strong_ordering::greater) {
            newest = &item;
        }
    }
    // The chosen item is copied out, since newest points into items.
    return newest ? std::optional(*newest) : std::nullopt;
}

} // namespace kelvane
