#include "app/ScreenRenderer.h"

#include <QDir>
#include <QQmlContext>
#include <QQuickView>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTest>

namespace quorvane::test {

QString screensDirectory()
{
    const QString build = qEnvironmentVariable("QUORVANE_TEST_BUILD_DIR");
    const QString dir =
        (build.isEmpty() ? QDir::currentPath() : build) + QStringLiteral("/screens");
    QDir().mkpath(dir);
    return dir;
}

QImage grabScreen(QQuickWindow* window)
{
    if (!window)
        return {};
    if (!window->isVisible())
        window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return {};
    // A frame rendered after the content settled: ask for one and wait for it.
    QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
    window->update();
    swapped.wait(2000);
    return window->grabWindow();
}

QString saveScreen(QQuickWindow* window, const QString& name)
{
    const QImage image = grabScreen(window);
    if (image.isNull())
        return {};
    const QString path = screensDirectory() + QLatin1Char('/') + name + QStringLiteral(".png");
    // Written aside and renamed into place: a run beside this one (same build folder) may be
    // reading the picture of the same name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit())
        return {};
    return path;
}

QString renderScreen(const QUrl& qml, const QVariantMap& contextProperties, const QString& name,
                     QSize size)
{
    QQuickView view;
    for (auto it = contextProperties.cbegin(); it != contextProperties.cend(); ++it)
        view.rootContext()->setContextProperty(it.key(), it.value());
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(size);
    view.setSource(qml);
    if (view.status() != QQuickView::Ready) {
        for (const QQmlError& error : view.errors())
            qWarning().noquote() << error.toString();
        return {};
    }
    return saveScreen(&view, name);
}

} // namespace quorvane::test
