#pragma once

// Renders a screen offscreen and keeps a PNG of it in the build folder
// (<build>/screens/<name>.png), so that each screen can be looked at after a test run.
//
//   QQuickView* view = ...;                     // or any QQuickWindow that is shown
//   const QString png = quorvane::test::saveScreen(view, "sign-in");
//
//   const QString png = quorvane::test::renderScreen(
//       QUrl("qrc:/quorvane/qml/LoadingView.qml"), {{"authService", QVariant::fromValue(obj)}},
//       "loading");

#include <QImage>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariantMap>

class QQuickWindow;

namespace quorvane::test {

// The folder the PNGs go to: $QUORVANE_TEST_BUILD_DIR/screens (the current folder's "screens"
// when unset). Created on first use.
QString screensDirectory();

// Waits for the window's next frame, grabs it and writes <name>.png. Returns the file's path,
// empty when the window could not be rendered or the file not written.
QString saveScreen(QQuickWindow* window, const QString& name);

// The window's next rendered frame (null image on failure).
QImage grabScreen(QQuickWindow* window);

// Loads `qml` into a window of `size` with these context properties, renders it and writes
// <name>.png. QML errors are printed as warnings and give an empty result.
QString renderScreen(const QUrl& qml, const QVariantMap& contextProperties, const QString& name,
                     QSize size = QSize(400, 500));

} // namespace quorvane::test
