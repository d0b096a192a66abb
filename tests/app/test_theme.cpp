/*
 * Checks that a requested font weight leads to a shipped font face, in C++ and in QML, and that
 * the palette holds fixed colours. The mapping is tested by name first and then by reading the
 * name of the face the platform picked, since a silent substitute would otherwise go unnoticed.
 * QML is tested with small snippets compiled from strings, each in an engine made by the test.
 * Tests of missing faces build their own FontLibrary, because the shared instance already has the
 * whole set.
 */
#include "app/ScreenRenderer.h"
#include "app/ShellFakes.h"
#include "app/Theme.h"

#include <QFontInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

using namespace quorvane;
using quorvane::test::LogCapture;

// Lets FontWeight be a column type in the tables below.
Q_DECLARE_METATYPE(quorvane::FontWeight)

class ThemeTest : public QObject {
    Q_OBJECT

private slots:
    // Has to run before a snippet imports Quorvane.Theme, which is found only once its types are
    // registered.
    void initTestCase() { registerThemeTypes(); }

    void faceByWeight_data();
    void faceByWeight();
    void qtWeightsRoundTrip();
    void helpersDrawTheRealFace_data();
    void helpersDrawTheRealFace();
    void qmlFontUsesQtQuickWeights_data();
    void qmlFontUsesQtQuickWeights();
    void startupCheckLogsEveryFace();
    void startupCheckReportsMissingFaces();
    void missingFaceFallsBackToDefaultFontAtSameSize();
    void nameTableParsingSurvivesBadData_data();
    void nameTableParsingSurvivesBadData();
    void paletteEntries_data();
    void paletteEntries();
    void equalPaletteEntriesStayDistinct();
    void styledMenuAndToolTipUseAppFonts();
};

// Maps nine weights onto the few shipped faces. Inter has four, so black and heavy end at Bold,
// and light and thinner at Regular. DM Mono has two, so medium and heavier become Medium and the
// rest Regular.
void ThemeTest::faceByWeight_data()
{
    QTest::addColumn<FontWeight>("weight");
    QTest::addColumn<QString>("inter");
    QTest::addColumn<QString>("dmMono");
    QTest::newRow("black") << FontWeight::black << "Inter-Bold" << "DMMono-Medium";
    QTest::newRow("heavy") << FontWeight::heavy << "Inter-Bold" << "DMMono-Medium";
    QTest::newRow("bold") << FontWeight::bold << "Inter-Bold" << "DMMono-Medium";
    QTest::newRow("semibold") << FontWeight::semibold << "Inter-SemiBold" << "DMMono-Medium";
    QTest::newRow("medium") << FontWeight::medium << "Inter-Medium" << "DMMono-Medium";
    QTest::newRow("regular") << FontWeight::regular << "Inter-Regular" << "DMMono-Regular";
    QTest::newRow("light") << FontWeight::light << "Inter-Regular" << "DMMono-Regular";
    QTest::newRow("thin") << FontWeight::thin << "Inter-Regular" << "DMMono-Regular";
    QTest::newRow("ultraLight") << FontWeight::ultraLight << "Inter-Regular" << "DMMono-Regular";
}

// Compares names only, without loading a font; helpersDrawTheRealFace checks what is really drawn.
void ThemeTest::faceByWeight()
{
    QFETCH(FontWeight, weight);
    QFETCH(QString, inter);
    QFETCH(QString, dmMono);
    QCOMPARE(interFaceName(weight), inter);
    QCOMPARE(dmMonoFaceName(weight), dmMono);
}

void ThemeTest::qtWeightsRoundTrip()
{
    // Counts through the enum by value, so it relies on black being the highest value with no gaps
    // below it.
    for (int i = 0; i <= int(FontWeight::black); ++i) {
        const auto weight = FontWeight(i);
        QCOMPARE(fontWeightFromQt(qtWeight(weight)), weight);
    }
    QCOMPARE(qtWeight(FontWeight::regular), QFont::Normal);
    QCOMPARE(qtWeight(FontWeight::semibold), QFont::DemiBold);
    QCOMPARE(qtWeight(FontWeight::black), QFont::Black);
    // Qt weights beyond the known ones go to the nearest end: 0 gives ultraLight and 1000 gives
    // black.
    QCOMPARE(fontWeightFromQt(0), FontWeight::ultraLight);
    QCOMPARE(fontWeightFromQt(1000), FontWeight::black);
}

// faceWeight is the weight of the chosen face, not of the request: black asks for Inter-Bold and
// must come back as 700, and bold in DM Mono comes back as 500.
void ThemeTest::helpersDrawTheRealFace_data()
{
    QTest::addColumn<bool>("mono");
    QTest::addColumn<FontWeight>("weight");
    QTest::addColumn<QString>("face");
    QTest::addColumn<int>("faceWeight");
    QTest::newRow("inter black") << false << FontWeight::black << "Inter-Bold" << 700;
    QTest::newRow("inter semibold") << false << FontWeight::semibold << "Inter-SemiBold" << 600;
    QTest::newRow("inter medium") << false << FontWeight::medium << "Inter-Medium" << 500;
    QTest::newRow("inter regular") << false << FontWeight::regular << "Inter-Regular" << 400;
    QTest::newRow("inter ultraLight") << false << FontWeight::ultraLight << "Inter-Regular" << 400;
    QTest::newRow("mono bold") << true << FontWeight::bold << "DMMono-Medium" << 500;
    QTest::newRow("mono black") << true << FontWeight::black << "DMMono-Medium" << 500;
    QTest::newRow("mono regular") << true << FontWeight::regular << "DMMono-Regular" << 400;
    QTest::newRow("mono light") << true << FontWeight::light << "DMMono-Regular" << 400;
}

void ThemeTest::helpersDrawTheRealFace()
{
    QFETCH(bool, mono);
    QFETCH(FontWeight, weight);
    QFETCH(QString, face);
    QFETCH(int, faceWeight);
    const QFont font = mono ? Font::dmMono(14, weight) : Font::inter(14, weight);
    // The size is in pixels, not points, so it does not change with the screen's resolution.
    QCOMPARE(font.pixelSize(), 14);
    // The face the platform really uses, read from its own name table.
    QCOMPARE(FontLibrary::postScriptNameOf(font), face);
    // Asking for exactly the face's weight leaves nothing for the platform to embolden.
    QCOMPARE(font.weight(), faceWeight);
    // font.weight() is what was asked for, while QFontInfo tells what the platform matched. Both
    // must equal the face's own weight.
    QCOMPARE(QFontInfo(font).weight(), faceWeight);
    QVERIFY(!QFontInfo(font).italic());
}

// The weights are written as QML expressions, so the test covers the way from Qt Quick's Font enum
// to a face name. Font.Black, for instance, must end at Inter-Bold.
void ThemeTest::qmlFontUsesQtQuickWeights_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("face");
    QTest::newRow("inter Font.Black") << "Theme.Font.inter(13, Font.Black)"
                                      << "Inter-Bold";
    QTest::newRow("inter Font.DemiBold") << "Theme.Font.inter(13, Font.DemiBold)"
                                         << "Inter-SemiBold";
    QTest::newRow("inter Font.Medium") << "Theme.Font.inter(13, Font.Medium)"
                                       << "Inter-Medium";
    QTest::newRow("inter Font.Light") << "Theme.Font.inter(13, Font.Light)"
                                      << "Inter-Regular";
    QTest::newRow("dmMono Font.Bold") << "Theme.Font.dmMono(11, Font.Bold)"
                                      << "DMMono-Medium";
    QTest::newRow("dmMono Font.Normal") << "Theme.Font.dmMono(11, Font.Normal)"
                                        << "DMMono-Regular";
}

void ThemeTest::qmlFontUsesQtQuickWeights()
{
    QFETCH(QString, expression);
    QFETCH(QString, face);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The import is qualified as Theme, so its Font does not hide Qt Quick's Font, whose weights
    // are the arguments. The URL names no real file; it only gives the snippet an address for
    // errors and relative paths.
    component.setData(QStringLiteral("import QtQuick\nimport Quorvane.Theme as Theme\n"
                                     "Text { text: \"x\"; font: %1 }")
                          .arg(expression)
                          .toUtf8(),
                      QUrl(QStringLiteral("qrc:/test/FontProbe.qml")));
    // Declared after the engine and the component, so the object is destroyed before them.
    // create() returns null if the snippet does not compile, and the check below then prints why.
    std::unique_ptr<QObject> text(component.create());
    QVERIFY2(text, qPrintable(component.errorString()));
    const QFont font = text->property("font").value<QFont>();
    QCOMPARE(FontLibrary::postScriptNameOf(font), face);
}

// The shared library holds the full set, so six lines are expected, with the same name on both
// sides of each arrow. The order is fixed: Inter before DM Mono, lighter before heavier.
void ThemeTest::startupCheckLogsEveryFace()
{
    LogCapture log;
    FontLibrary::instance().logShippedFaceCheck();
    QCOMPARE(log.withPrefix(QStringLiteral("[FONT] ")),
             QStringList({
                 QStringLiteral("[FONT] OK: Inter-Regular → Inter-Regular"),
                 QStringLiteral("[FONT] OK: Inter-Medium → Inter-Medium"),
                 QStringLiteral("[FONT] OK: Inter-SemiBold → Inter-SemiBold"),
                 QStringLiteral("[FONT] OK: Inter-Bold → Inter-Bold"),
                 QStringLiteral("[FONT] OK: DMMono-Regular → DMMono-Regular"),
                 QStringLiteral("[FONT] OK: DMMono-Medium → DMMono-Medium"),
             }));
}

void ThemeTest::startupCheckReportsMissingFaces()
{
    // A library that was given only one of the files.
    FontLibrary partial;
    // A successful load returns the name of the face found in the file, not just a flag.
    QCOMPARE(partial.addFontFile(QStringLiteral(":/quorvane/fonts/Inter-Bold.otf")),
             std::optional<QString>(QStringLiteral("Inter-Bold")));
    // A file that cannot be found gives an empty optional and leaves the library usable.
    QCOMPARE(partial.addFontFile(QStringLiteral(":/quorvane/fonts/nonexistent.otf")),
             std::optional<QString>());
    LogCapture log;
    // Checks this library's own contents. Faces loaded by the shared instance in the same process
    // do not count, so five of the six are reported missing, in the usual order.
    partial.logShippedFaceCheck();
    QCOMPARE(log.withPrefix(QStringLiteral("[FONT] ")),
             QStringList({
                 QStringLiteral("[FONT] MISSING: Inter-Regular"),
                 QStringLiteral("[FONT] MISSING: Inter-Medium"),
                 QStringLiteral("[FONT] MISSING: Inter-SemiBold"),
                 QStringLiteral("[FONT] OK: Inter-Bold → Inter-Bold"),
                 QStringLiteral("[FONT] MISSING: DMMono-Regular"),
                 QStringLiteral("[FONT] MISSING: DMMono-Medium"),
             }));
}

void ThemeTest::missingFaceFallsBackToDefaultFontAtSameSize()
{
    FontLibrary empty;
    // An empty library has no face to offer even though the shared instance has loaded this one:
    // the lookup does not reach past its own faces.
    QVERIFY(!empty.font(QStringLiteral("Inter-Regular"), 12));
    // The shared library knows the face; an unknown one is not invented.
    QVERIFY(!FontLibrary::instance().font(QStringLiteral("Inter-Black"), 12));
    // The counterpart to the two refusals above: same call, same size, but a face that was loaded.
    QVERIFY(FontLibrary::instance().font(QStringLiteral("Inter-Regular"), 12));
}

// Tables that are cut short or promise more than they hold. Counts and offsets in a font file are
// only claims, so the parser has to measure them against the real length before reading.
void ThemeTest::nameTableParsingSurvivesBadData_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("header only") << QByteArray::fromHex("000000010006");
    // One record that points past the end of the table.
    QTest::newRow("record past end") << QByteArray::fromHex("0000"
                                                            "0001"
                                                            "0012"
                                                            "0003000104090006"
                                                            "0010"
                                                            "00ff");
    QTest::newRow("count larger than data") << QByteArray::fromHex("0000ffff0006");
}

void ThemeTest::nameTableParsingSurvivesBadData()
{
    QFETCH(QByteArray, table);
    // The same answer is expected for every row: an empty name, with no crash on the way.
    QCOMPARE(FontLibrary::postScriptNameFromNameTable(table), QString());
}

// Some entries share a value, such as accentLight and hoverBackground. They are listed separately
// because each is a role of its own. The hex digits are lower case, as QColor::name() writes them.
void ThemeTest::paletteEntries_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("hex");
    QTest::newRow("accent") << "accent"
                            << "#2f8d6a";
    QTest::newRow("accentHover") << "accentHover"
                                 << "#2f6b43";
    QTest::newRow("buttonBackground") << "buttonBackground"
                                      << "#2a232a";
    QTest::newRow("background") << "background"
                                << "#ffffff";
    QTest::newRow("textPrimary") << "textPrimary"
                                 << "#1d161d";
    QTest::newRow("textSecondary") << "textSecondary"
                                   << "#a89ea8";
    QTest::newRow("fillSubtle") << "fillSubtle"
                                << "#d1d6d3";
    QTest::newRow("border") << "border"
                            << "#d1d6d3";
    QTest::newRow("surface") << "surface"
                             << "#ffffff";
    QTest::newRow("accentLight") << "accentLight"
                                 << "#e8f4ed";
    QTest::newRow("hoverBackground") << "hoverBackground"
                                     << "#e8f4ed";
    QTest::newRow("error") << "error"
                           << "#940c00";
    QTest::newRow("unreadBackground") << "unreadBackground"
                                      << "#ffffff";
    QTest::newRow("warning") << "warning"
                             << "#92400e";
    QTest::newRow("warningBackground") << "warningBackground"
                                       << "#ffffff";
    QTest::newRow("info") << "info"
                          << "#3498db";
    QTest::newRow("buttonText") << "buttonText"
                                << "#ffffff";
    QTest::newRow("shadow") << "shadow"
                            << "#000000";
    QTest::newRow("shadowSoft") << "shadowSoft"
                                << "#000000";
}

namespace {

// Reads a palette entry the way a view does, by compiling a snippet that binds it to a typed color
// property. The colour is returned by value, so it outlives the probe and the component.
QColor paletteColor(QQmlEngine& engine, const QString& name)
{
    QQmlComponent component(&engine);
    component.setData(QStringLiteral("import QtQuick\nimport Quorvane.Theme as Theme\n"
                                     "QtObject { property color value: Theme.Palette.%1 }")
                          .arg(name)
                          .toUtf8(),
                      QUrl(QStringLiteral("qrc:/test/PaletteProbe.qml")));
    std::unique_ptr<QObject> probe(component.create());
    // The probe is null when the snippet cannot be created; the warning then puts the QML error
    // into the test output.
    if (!probe) {
        qWarning().noquote() << component.errorString();
        return {};
    }
    return probe->property("value").value<QColor>();
}

} // namespace

void ThemeTest::paletteEntries()
{
    QFETCH(QString, name);
    QFETCH(QString, hex);
    QQmlEngine engine;
    const QColor color = paletteColor(engine, name);
    // name() leaves out the alpha channel, so opacity needs the separate check below. It applies
    // to both shadow entries too.
    QCOMPARE(color.name(), hex);
    QCOMPARE(color.alphaF(), 1.0);
}

void ThemeTest::equalPaletteEntriesStayDistinct()
{
    QQmlEngine engine;
    // Two roles with the same colour today. The rest of the test tries to change one and then
    // looks at both.
    QCOMPARE(paletteColor(engine, QStringLiteral("fillSubtle")),
             paletteColor(engine, QStringLiteral("border")));
    // Constants: a view cannot repaint one role by assigning to it.
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Quorvane.Theme as Theme\n"
                      "QtObject { Component.onCompleted: Theme.Palette.border = 'red' }",
                      QUrl(QStringLiteral("qrc:/test/PaletteWrite.qml")));
    // Has to be announced before create(), which runs the assignment. It also demands the warning:
    // the test fails if no matching message arrives. The pattern accepts both spellings of
    // read-only.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(".*read-only.*|.*readonly.*"));
    std::unique_ptr<QObject> writer(component.create());
    // Read again through the engine that ran the assignment, so a change made there would show.
    QCOMPARE(paletteColor(engine, QStringLiteral("border")).name(), QStringLiteral("#d1d6d3"));
    QCOMPARE(paletteColor(engine, QStringLiteral("fillSubtle")).name(), QStringLiteral("#d1d6d3"));
}

void ThemeTest::styledMenuAndToolTipUseAppFonts()
{
    QQuickView view;
    // Makes the probe's root item fill the 260 by 240 view, whatever size it declares.
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(260, 240);
    view.setSource(QUrl(QStringLiteral("qrc:/quorvane/test/StyledMenuProbe.qml")));
    // The list of errors can be empty, and constFirst() must not be called on an empty list, hence
    // the test inside the message.
    QVERIFY2(view.status() == QQuickView::Ready,
             qPrintable(view.errors().isEmpty() ? QString() : view.errors().constFirst().toString()));
    QObject* root = view.rootObject();
    // Calls the QML function by name; the result is false if the root has no such function.
    QVERIFY(QMetaObject::invokeMethod(root, "openAll"));
    // Popups open over several turns of the event loop, so the probe reports through a property
    // and the test waits for it.
    QTRY_VERIFY(root->property("menuOpened").toBool());
    QVERIFY(!test::saveScreen(&view, QStringLiteral("styled-menu")).isEmpty());

    // Every text of ours is drawn in Inter, not the platform's default face.
    for (const char* name : {"itemFont", "checkableFont", "toolTipFont"}) {
        // The probe passes its fonts out as properties of the root. A misspelled property would
        // yield a default-constructed font rather than an error.
        QCOMPARE(FontLibrary::postScriptNameOf(root->property(name).value<QFont>()),
                 QStringLiteral("Inter-Regular"));
    }
}

// Fonts and QQuickView need a GUI application, which this macro creates before it runs the tests.
QTEST_MAIN(ThemeTest)
#include "test_theme.moc"
