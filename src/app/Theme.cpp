#include "app/Theme.h"

#include "platform/Logging.h"

#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QQmlEngine>
#include <QRawFont>
#include <QResource>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace quorvane {

namespace {

quint16 readU16(const QByteArray& data, qsizetype at)
{
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(data.constData() + at));
}

// One table of an OpenType/TrueType file (its table directory read in place); empty when the
// file has no such table or is cut short. Reading it here spares the platform a font match.
QByteArray sfntTable(const QByteArray& file, const char (&tag)[5])
{
    if (file.size() < 12)
        return {};
    const quint16 count = readU16(file, 4);
    for (quint16 i = 0; i < count; ++i) {
        const qsizetype record = 12 + qsizetype(i) * 16;
        if (record + 16 > file.size())
            break;
        if (std::memcmp(file.constData() + record, tag, 4) != 0)
            continue;
        const auto* at = reinterpret_cast<const uchar*>(file.constData() + record);
        const quint32 offset = qFromBigEndian<quint32>(at + 8);
        const quint32 length = qFromBigEndian<quint32>(at + 12);
        if (qint64(offset) + qint64(length) > file.size())
            return {};
        return file.mid(offset, length);
    }
    return {};
}

// usWeightClass of the OS/2 table: the face's designed weight on the 100 ... 900 scale.
int designWeight(const QByteArray& os2)
{
    if (os2.size() < 6)
        return QFont::Normal;
    return readU16(os2, 4);
}

} // namespace

QFont::Weight qtWeight(FontWeight weight)
{
    return QFont::Weight(100 * (int(weight) + 1));
}

FontWeight fontWeightFromQt(int qtWeight)
{
    const int index = std::clamp((qtWeight - 50) / 100, 0, 8);
    return FontWeight(index);
}

const QStringList& FontLibrary::shippedFaces()
{
    static const QStringList faces = {
        QStringLiteral("Inter-Regular"),  QStringLiteral("Inter-Medium"),
        QStringLiteral("Inter-SemiBold"), QStringLiteral("Inter-Bold"),
        QStringLiteral("DMMono-Regular"), QStringLiteral("DMMono-Medium"),
    };
    return faces;
}

FontLibrary& FontLibrary::instance()
{
    static FontLibrary library;
    return library;
}

void FontLibrary::loadShippedFaces()
{
    if (m_loaded)
        return;
    m_loaded = true;
    QDirIterator it(QStringLiteral(":/quorvane/fonts"),
                    {QStringLiteral("*.otf"), QStringLiteral("*.ttf")}, QDir::Files);
    while (it.hasNext())
        addFontFile(it.next());
}

std::optional<QString> FontLibrary::addFontFile(const QString& path)
{
    // A file compiled in uncompressed is handed over where it lies: the platform keeps the data
    // for as long as the face is registered, and only the pages it reads become resident.
    QByteArray data;
    const QResource resource(path);
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression &&
        resource.data() && resource.size() > 0) {
        data = QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()),
                                       qsizetype(resource.size()));
    } else {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            qCWarning(lcFont).noquote() << "[FONT] Cannot read" << path;
            return std::nullopt;
        }
        data = file.readAll();
    }
    const int id = QFontDatabase::addApplicationFontFromData(data);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (id < 0 || families.isEmpty()) {
        qCWarning(lcFont).noquote() << "[FONT] Not a usable font file:" << path;
        return std::nullopt;
    }
    const QByteArray nameTable = sfntTable(data, "name");
    const QString postScriptName = postScriptNameFromNameTable(nameTable);
    if (postScriptName.isEmpty())
        return std::nullopt;

    Face face;
    face.family = families.constFirst();
    face.weight = designWeight(sfntTable(data, "OS/2"));
    // The style whose face is this very file: asking by family and weight alone could land on
    // a neighbouring face and have the platform embolden it.
    QStringList candidates;
    for (const QString& style : QFontDatabase::styles(face.family)) {
        if (!QFontDatabase::italic(face.family, style) &&
            QFontDatabase::weight(face.family, style) == face.weight)
            candidates << style;
    }
    // The file's own style name (typographic subfamily, else subfamily) picks it among them
    // without a font match; only a file whose name the platform spells otherwise needs one.
    for (const int nameId : {17, 2}) {
        const QString own = nameFromNameTable(nameTable, nameId);
        if (!own.isEmpty() && candidates.contains(own)) {
            face.styleName = own;
            break;
        }
    }
    if (face.styleName.isEmpty()) {
        for (const QString& style : std::as_const(candidates)) {
            QFont candidate(face.family);
            candidate.setStyleName(style);
            candidate.setWeight(QFont::Weight(face.weight));
            if (postScriptNameOf(candidate) == postScriptName) {
                face.styleName = style;
                break;
            }
        }
    }
    m_faces.insert(postScriptName, face);
    return postScriptName;
}

std::optional<QFont> FontLibrary::font(const QString& postScriptName, qreal size) const
{
    const auto it = m_faces.constFind(postScriptName);
    if (it == m_faces.constEnd())
        return std::nullopt;
    QFont font(it->family);
    if (!it->styleName.isEmpty())
        font.setStyleName(it->styleName);
    font.setWeight(QFont::Weight(it->weight));
    font.setItalic(false);
    // The design's sizes are in device-independent pixels, like every other length of the
    // views; as points they would grow with the screen's font DPI (a third larger at 96 DPI)
    // while the popover's 400 x 500 stays put.
    font.setPixelSize(std::max(1, qRound(size)));
    return font;
}

void FontLibrary::logShippedFaceCheck() const
{
    for (const QString& face : shippedFaces()) {
        const std::optional<QFont> found = font(face, 12);
        if (!found) {
            qCInfo(lcFont).noquote() << "[FONT] MISSING: " + face;
            continue;
        }
        QString used = postScriptNameOf(*found);
        if (used.isEmpty())
            used = QFontInfo(*found).family();
        qCInfo(lcFont).noquote() << QStringLiteral("[FONT] OK: %1 → %2").arg(face, used);
    }
}

QString FontLibrary::postScriptNameFromNameTable(const QByteArray& table)
{
    return nameFromNameTable(table, 6);
}

QString FontLibrary::nameFromNameTable(const QByteArray& table, int nameId)
{
    if (table.size() < 6)
        return {};
    const quint16 count = readU16(table, 2);
    const quint16 stringOffset = readU16(table, 4);
    QString macName;
    for (quint16 i = 0; i < count; ++i) {
        const qsizetype record = 6 + qsizetype(i) * 12;
        if (record + 12 > table.size())
            break;
        const quint16 platformId = readU16(table, record);
        const quint16 recordNameId = readU16(table, record + 6);
        const quint16 length = readU16(table, record + 8);
        const quint16 offset = readU16(table, record + 10);
        if (recordNameId != nameId)
            continue;
        const qsizetype start = qsizetype(stringOffset) + offset;
        if (start + length > table.size())
            continue;
        if (platformId == 0 || platformId == 3) {
            // Unicode and Windows names are UTF-16, big-endian.
            QString name;
            for (qsizetype at = start; at + 1 < start + length; at += 2)
                name += QChar(readU16(table, at));
            if (!name.isEmpty())
                return name;
        } else if (platformId == 1 && macName.isEmpty()) {
            macName = QString::fromLatin1(table.constData() + start, length);
        }
    }
    return macName;
}

QString FontLibrary::postScriptNameOf(const QFont& font)
{
    return postScriptNameFromNameTable(QRawFont::fromFont(font).fontTable("name"));
}

QString interFaceName(FontWeight weight)
{
    switch (weight) {
    case FontWeight::black:
    case FontWeight::heavy:
    case FontWeight::bold:
        return QStringLiteral("Inter-Bold");
    case FontWeight::semibold:
        return QStringLiteral("Inter-SemiBold");
    case FontWeight::medium:
        return QStringLiteral("Inter-Medium");
    default:
        return QStringLiteral("Inter-Regular");
    }
}

QString dmMonoFaceName(FontWeight weight)
{
    switch (weight) {
    case FontWeight::medium:
    case FontWeight::semibold:
    case FontWeight::bold:
    case FontWeight::heavy:
    case FontWeight::black:
        return QStringLiteral("DMMono-Medium");
    default:
        return QStringLiteral("DMMono-Regular");
    }
}

namespace {

QFont shippedOrDefault(const QString& face, qreal size)
{
    if (std::optional<QFont> font = FontLibrary::instance().font(face, size))
        return *font;
    QFont fallback;
    fallback.setPixelSize(std::max(1, qRound(size)));
    return fallback;
}

} // namespace

namespace Font {

QFont inter(qreal size, FontWeight weight)
{
    return shippedOrDefault(interFaceName(weight), size);
}

QFont dmMono(qreal size, FontWeight weight)
{
    return shippedOrDefault(dmMonoFaceName(weight), size);
}

} // namespace Font

QFont FontSingleton::inter(qreal size, int weight) const
{
    return Font::inter(size, fontWeightFromQt(weight));
}

QFont FontSingleton::dmMono(qreal size, int weight) const
{
    return Font::dmMono(size, fontWeightFromQt(weight));
}

void registerThemeTypes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    FontLibrary::instance().loadShippedFaces();
    qmlRegisterSingletonType<FontSingleton>(
        "Quorvane.Theme", 1, 0, "Font",
        [](QQmlEngine*, QJSEngine*) -> QObject* { return new FontSingleton; });
    qmlRegisterSingletonType(QUrl(QStringLiteral("qrc:/quorvane/qml/Palette.qml")),
                             "Quorvane.Theme", 1, 0, "Palette");
    // Menus and tool tips of our own, so that none falls back to the platform's default font
    // and the Basic style's black outline.
    for (const char* name : {"AppMenu", "AppMenuItem", "AppMenuSeparator", "AppToolTip"})
        qmlRegisterType(QUrl(QStringLiteral("qrc:/quorvane/qml/%1.qml").arg(QLatin1String(name))),
                        "Quorvane.Theme", 1, 0, name);
}

} // namespace quorvane
