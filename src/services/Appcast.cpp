/*
 * Reads an update feed into items with comparable versions and picks the one to offer.
 * parseAppcast() walks the XML once, readItem() collects the raw texts of an item, and
 * usableItem() turns them into an AppcastItem or rejects them. newestItemAbove() then compares
 * versions under the same rules that admitted them.
 */
#include "services/Appcast.h"

#include "platform/UrlOpener.h"

#include <QStringList>
#include <QXmlStreamReader>

namespace quorvane {

namespace {

// Raw texts of one item; an empty string stands for a missing or a blank value, so the fallbacks
// in usableItem() cover both.
struct ItemFields {
    QString title;
    QString link;
    QString description;
    QString version;
    QString shortVersion;
    QString enclosureVersion;
    QString enclosureShortVersion;
};

bool isSparkle(const QXmlStreamReader& reader, QStringView name)
{
    return reader.namespaceUri() == sparkleNamespace && reader.name() == name;
}

// Requiring an empty namespace keeps an element such as atom:link from being taken for the item's
// own link.
bool isPlain(const QXmlStreamReader& reader, QStringView name)
{
    return reader.namespaceUri().isEmpty() && reader.name() == name;
}

QString elementText(QXmlStreamReader& reader)
{
    // Markup inside the element adds its text; without this option a child element would be a
    // parse error.
    return reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
}

ItemFields readItem(QXmlStreamReader& reader)
{
    ItemFields item;
    // Each branch must read up to the end tag of its element, or the next step would descend into
    // that element's children. A repeated element overwrites the earlier one.
    while (reader.readNextStartElement()) {
        if (isPlain(reader, u"title")) {
            item.title = elementText(reader);
        } else if (isPlain(reader, u"link")) {
            item.link = elementText(reader);
        } else if (isPlain(reader, u"description")) {
            item.description = elementText(reader);
        } else if (isSparkle(reader, u"version")) {
            item.version = elementText(reader);
        } else if (isSparkle(reader, u"shortVersionString")) {
            item.shortVersion = elementText(reader);
        } else if (isPlain(reader, u"enclosure")) {
            // Attributes are only available while the reader stands on the start tag, so they are
            // taken before the element is skipped.
            const QXmlStreamAttributes attributes = reader.attributes();
            item.enclosureVersion =
                attributes.value(sparkleNamespace.toString(), QStringLiteral("version"))
                    .toString()
                    .trimmed();
            item.enclosureShortVersion =
                attributes.value(sparkleNamespace.toString(), QStringLiteral("shortVersionString"))
                    .toString()
                    .trimmed();
            reader.skipCurrentElement();
        } else {
            reader.skipCurrentElement();
        }
    }
    return item;
}

std::optional<AppcastItem> usableItem(const ItemFields& fields)
{
    // The enclosure is a fallback for an empty element only: "beta" on the item with "1.2" on the
    // enclosure is rejected.
    const QString version = !fields.version.isEmpty() ? fields.version : fields.enclosureVersion;
    if (!isDottedVersion(version))
        return std::nullopt;
    AppcastItem item;
    item.title = fields.title;
    item.version = version.trimmed();
    const QString shortVersion =
        !fields.shortVersion.isEmpty() ? fields.shortVersion : fields.enclosureShortVersion;
    item.displayVersion = shortVersion.isEmpty() ? item.version : shortVersion;
    item.releaseNotes = fields.description;
    const QUrl link(fields.link, QUrl::StrictMode);
    if (link.isValid() && UrlOpener::isOpenable(link))
        item.link = link;
    return item;
}

QString xmlError(const QXmlStreamReader& reader)
{
    return QStringLiteral("The update feed is not valid XML (line %1: %2).")
        .arg(reader.lineNumber())
        .arg(reader.errorString());
}

// The dotted numbers of a version, each without leading zeros ("007" is "7").
QStringList versionParts(QStringView version)
{
    QStringList parts;
    const QString trimmed = version.trimmed().toString();
    for (const QString& part : trimmed.split(QLatin1Char('.'))) {
        qsizetype start = 0;
        // Stopping one short of the end leaves a digit, so "000" becomes "0".
        while (start < part.size() - 1 && part.at(start) == QLatin1Char('0'))
            ++start;
        parts << part.mid(start);
    }
    return parts;
}

// Two numbers of any length written without leading zeros: the longer is larger.
int compareNumbers(const QString& a, const QString& b)
{
    // The numbers stay text, so a long one cannot overflow an integer: "10" beats "9" by length,
    // and "12" beats "11" because digits of equal length sort like numbers.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

} // namespace

bool isDottedVersion(QStringView version)
{
    const QStringView trimmed = version.trimmed();
    if (trimmed.isEmpty())
        return false;
    // Tells whether the current part has a digit yet; this refuses ".1", "1..2" and, at the end,
    // "1.".
    bool digitSeen = false;
    for (const QChar c : trimmed) {
        if (c == QLatin1Char('.')) {
            if (!digitSeen)
                return false;
            digitSeen = false;
        } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digitSeen = true;
        } else {
            return false;
        }
    }
    return digitSeen;
}

std::optional<int> compareVersions(QStringView a, QStringView b)
{
    if (!isDottedVersion(a) || !isDottedVersion(b))
        return std::nullopt;
    const QStringList left = versionParts(a);
    const QStringList right = versionParts(b);
    // For "1.2" and "1.2.1" count is 3; the third step compares "0" with "1" and gives -1.
    const qsizetype count = std::max(left.size(), right.size());
    const QString zero = QStringLiteral("0");
    for (qsizetype i = 0; i < count; ++i) {
        const int order = compareNumbers(i < left.size() ? left.at(i) : zero,
                                         i < right.size() ? right.at(i) : zero);
        if (order != 0)
            return order < 0 ? -1 : 1;
    }
    return 0;
}

AppcastParseResult parseAppcast(const QByteArray& body)
{
    QXmlStreamReader reader(body);
    // Find the root element; a document type declaration is refused outright, so that no
    // entity of the feed's making is ever expanded.
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.tokenType() == QXmlStreamReader::DTD)
            return {std::nullopt,
                    QStringLiteral("The update feed has a document type declaration, which is "
                                   "not accepted.")};
        if (reader.tokenType() == QXmlStreamReader::StartElement)
            break;
    }
    if (reader.hasError())
        return {std::nullopt, xmlError(reader)};
    if (reader.tokenType() != QXmlStreamReader::StartElement)
        return {std::nullopt, QStringLiteral("The update feed is empty.")};
    if (!isPlain(reader, u"rss"))
        return {std::nullopt, QStringLiteral("The update feed is not an RSS feed.")};

    Appcast appcast;
    int itemCount = 0;
    bool channelSeen = false;
    while (reader.readNextStartElement()) {
        if (!isPlain(reader, u"channel")) {
            reader.skipCurrentElement();
            continue;
        }
        channelSeen = true;
        while (reader.readNextStartElement()) {
            if (!isPlain(reader, u"item")) {
                reader.skipCurrentElement();
                continue;
            }
            ++itemCount;
            if (std::optional<AppcastItem> item = usableItem(readItem(reader)))
                appcast.items << *item;
            else
                ++appcast.ignoredItems;
        }
    }
    // Whatever follows the root must still be well-formed.
    while (!reader.atEnd() && !reader.hasError())
        reader.readNext();
    // The loops above also stop on a read error, so this check catches a feed broken off midway
    // and discards the items collected so far.
    if (reader.hasError())
        return {std::nullopt, xmlError(reader)};
    if (!channelSeen)
        return {std::nullopt, QStringLiteral("The update feed has no channel.")};
    // A channel without items passes as an empty result; only when items exist and none is usable
    // is it an error.
    if (itemCount > 0 && appcast.items.isEmpty())
        return {std::nullopt, QStringLiteral("The update feed lists no release with a version.")};
    return {appcast, {}};
}

std::optional<AppcastItem> newestItemAbove(const Appcast& appcast, const QString& runningVersion,
                                           const QString& skippedVersion)
{
    std::optional<AppcastItem> newest;
    for (const AppcastItem& item : appcast.items) {
        // Nothing is offered when the running version is not dotted numbers, since the comparison
        // then counts as 0.
        if (compareVersions(item.version, runningVersion).value_or(0) <= 0)
            continue;
        // Skipping 0.3 also rules out 0.2.5 but not 0.4. A skipped version that cannot be compared
        // counts as 1 and excludes nothing.
        if (!skippedVersion.isEmpty() &&
            compareVersions(item.version, skippedVersion).value_or(1) <= 0)
            continue;
        // Between equal versions the one earlier in the feed stays.
        if (!newest || compareVersions(item.version, newest->version).value_or(0) > 0)
            newest = item;
    }
    return newest;
}

} // namespace quorvane
