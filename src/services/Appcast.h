#pragma once

// The update feed ("appcast"): RSS 2.0 whose items each announce one release.
//
//   <rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
//     <channel>
//       <title>Quorvane</title>
//       <item>
//         <title>Quorvane 0.2.0</title>
//         <link>https://example.com/releases/0.2.0</link>
//         <sparkle:version>0.2.0</sparkle:version>
//         <sparkle:shortVersionString>0.2</sparkle:shortVersionString>
//         <description>What changed, as plain text.</description>
//         <enclosure url="..." sparkle:version="0.2.0" sparkle:shortVersionString="0.2"/>
//       </item>
//     </channel>
//   </rss>
//
// The version may sit on the item or on its enclosure (an element on the item wins). Only the
// version, the display version, the release notes and the release page are read: nothing the
// feed names is ever downloaded, so the enclosure's address is ignored.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace quorvane {

// The feed's namespace for the version attributes and elements.
inline constexpr QStringView sparkleNamespace =
    u"http://www.andymatuschak.org/xml-namespaces/sparkle";

// A larger body is refused unread.
inline constexpr qint64 maxAppcastBytes = 1024 * 1024;

struct AppcastItem {
    QString title;
    // Compared with the running version (dotted numbers).
    QString version;
    // Shown to the user; the version itself when the feed gives none.
    QString displayVersion;
    // Plain text, shown as it stands.
    QString releaseNotes;
    // The release page; empty unless the feed gave an http(s) address.
    QUrl link;
};

struct Appcast {
    // Items with a usable version, in feed order.
    QList<AppcastItem> items;
    // Items left out for a missing or non-numeric version.
    int ignoredItems = 0;
};

struct AppcastParseResult {
    std::optional<Appcast> appcast;
    // Set when appcast is not: why the feed could not be read.
    QString error;
};

// Reads an appcast. A body that is not well-formed XML, carries a document type declaration
// (no entity of the feed is ever expanded), is not RSS, or lists items of which none has a
// usable version is an error.
AppcastParseResult parseAppcast(const QByteArray& body);

// Whether `version` is dotted numbers ("1", "0.10.2"), blanks around it allowed.
bool isDottedVersion(QStringView version);

// Compares two dotted versions number by number, a missing number counting as 0 ("1.0" equals
// "1.0.0"; "0.10.0" is newer than "0.9.2"). Negative, zero or positive; nothing when either is
// not a dotted version.
std::optional<int> compareVersions(QStringView a, QStringView b);

// The newest item whose version is above `runningVersion` and above `skippedVersion` (when one
// is given); nothing when none is.
std::optional<AppcastItem> newestItemAbove(const Appcast& appcast, const QString& runningVersion,
                                           const QString& skippedVersion = {});

} // namespace quorvane
