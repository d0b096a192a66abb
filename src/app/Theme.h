#pragma once

// The two shipped type families and how views pick a face from them.
//
// QML files import the theme under a name, because QtQuick has a `Font` of its own (the weight
// and capitalization enums) and an unqualified import makes `Font.Bold` ambiguous:
//
//   import Quorvane.Theme as Theme
//   Text { color: Theme.Palette.textPrimary; font: Theme.Font.inter(13, Font.DemiBold) }
//
// The weight argument is QtQuick's own weight value (Font.Normal, Font.Medium, ...).

#include <QFont>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvane {

// The platform's nine font weights, lightest first.
enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

// The Qt weight (100 ... 900) of each of the nine.
QFont::Weight qtWeight(FontWeight weight);
// The nearest of the nine for a Qt weight.
FontWeight fontWeightFromQt(int qtWeight);

// The faces shipped with the app, known by their PostScript names.
class FontLibrary {
public:
    // PostScript names of the shipped faces, in the order of the start-up check.
    static const QStringList& shippedFaces();

    static FontLibrary& instance();

    // Registers the font files under the resource folder ":/quorvane/fonts" with the platform;
    // later calls do nothing. Needs a QGuiApplication.
    void loadShippedFaces();
    // Registers one font file; returns the PostScript name it provides, if any.
    std::optional<QString> addFontFile(const QString& path);

    // The font of that face at `size` device-independent pixels, or nothing when no registered
    // file provides it.
    std::optional<QFont> font(const QString& postScriptName, qreal size) const;

    // Logs "[FONT] OK: <face> → <face actually used>" or "[FONT] MISSING: <face>" for each
    // shipped face at size 12.
    void logShippedFaceCheck() const;

    // The PostScript name (name ID 6) of an OpenType 'name' table; empty when it has none.
    static QString postScriptNameFromNameTable(const QByteArray& table);
    // The name `nameId` of an OpenType 'name' table (a Unicode or Windows record first, else the
    // Macintosh one); empty when it has none.
    static QString nameFromNameTable(const QByteArray& table, int nameId);
    // The PostScript name of the face that the platform uses for `font`.
    static QString postScriptNameOf(const QFont& font);

private:
    struct Face {
        QString family;
        QString styleName;
        int weight = QFont::Normal;
    };
    QHash<QString, Face> m_faces;
    bool m_loaded = false;
};

// The face chosen for a weight (pure rules, usable without fonts loaded).
QString interFaceName(FontWeight weight);
QString dmMonoFaceName(FontWeight weight);

namespace Font {

// An Inter face chosen by weight: black, heavy, bold → Inter-Bold; semibold → Inter-SemiBold;
// medium → Inter-Medium; the rest → Inter-Regular. A missing face falls back to the default font
// at the same size.
QFont inter(qreal size, FontWeight weight);
// DM Mono by weight: medium and heavier → DMMono-Medium; the rest → DMMono-Regular.
QFont dmMono(qreal size, FontWeight weight);

} // namespace Font

// `Font` in QML (Theme.Font.inter(size, weight)).
class FontSingleton : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE QFont inter(qreal size, int weight) const;
    Q_INVOKABLE QFont dmMono(qreal size, int weight) const;
};

// Registers the "Quorvane.Theme" QML module (Palette, Font and the styled AppMenu, AppMenuItem,
// AppMenuSeparator, AppToolTip) and loads the shipped faces.
// Call once, after the QGuiApplication exists and before any QML is loaded.
void registerThemeTypes();

} // namespace quorvane
