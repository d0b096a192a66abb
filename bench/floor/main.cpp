// The floor for the start-up benchmark: the least a Qt Quick window costs. One 400 x 500 window
// with a 50-row list, its QML compiled ahead of time. scripts/bench-startup runs it side by side
// with the app.

#include <QGuiApplication>
#include <QQuickView>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(400, 500);
    view.setSource(QUrl(QStringLiteral("qrc:/QuorvaneFloor/Floor.qml")));
    view.show();
    return QGuiApplication::exec();
}
