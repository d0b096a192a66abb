#include "services/UpdateWindows.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

namespace quorvane {

UpdateWindows::UpdateWindows(UpdateBackend& backend, QObject* parent)
    : QObject(parent), m_backend(backend)
{
    connect(&m_backend, &UpdateBackend::stateChanged, this, &UpdateWindows::sync);
    connect(&m_backend, &UpdateBackend::focusRequested, this, &UpdateWindows::bringToFront);
    sync();
}

UpdateWindows::~UpdateWindows()
{
    // The views use the engine: they go first, now rather than later. A window that goes away
    // with us was not closed by the user: it answers nothing.
    if (QQuickView* view = m_view) {
        view->disconnect(this);
        delete view;
    }
}

QUrl UpdateWindows::viewFor(UpdateBackend::State state, bool userInitiated)
{
    const auto view = [](const char* name) {
        return QUrl(QStringLiteral("qrc:/quorvane/updates/qml/%1.qml").arg(QLatin1String(name)));
    };
    switch (state) {
    case UpdateBackend::State::idle:
        return {};
    case UpdateBackend::State::checking:
        return userInitiated ? view("UpdateCheckingView") : QUrl();
    case UpdateBackend::State::upToDate:
        return view("UpdateUpToDateView");
    case UpdateBackend::State::updateAvailable:
        return view("UpdateAvailableView");
    case UpdateBackend::State::failed:
        return view("UpdateErrorView");
    }
    return {};
}

QQuickWindow* UpdateWindows::window() const
{
    return m_view;
}

void UpdateWindows::sync()
{
    const QUrl wanted = viewFor(m_backend.state(), m_backend.isUserInitiated());
    if (wanted == m_shown)
        return;
    closeWindow();
    m_shown = wanted;
    if (wanted.isEmpty())
        return;

    // The engine is made with the first window: most runs show none, and an engine costs
    // start-up time and memory.
    if (!m_engine) {
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->rootContext()->setContextProperty(QStringLiteral("updates"), &m_backend);
    }
    auto* view = new QQuickView(m_engine.get(), nullptr);
    m_view = view;
    view->setTitle(m_backend.appName() + QStringLiteral(" Software Update"));
    view->setFlags(Qt::Dialog);
    view->setResizeMode(QQuickView::SizeViewToRootObject);
    view->setSource(wanted);
    if (view->status() != QQuickView::Ready) {
        for (const QQmlError& error : view->errors())
            qCWarning(lcUpdater).noquote() << "[Updater] Update window failed: " + error.toString();
        closeWindow();
        return;
    }
    if (QQuickItem* root = view->rootObject()) {
        const QSize size(int(root->implicitWidth()), int(root->implicitHeight()));
        view->resize(size);
        view->setMinimumSize(size);
        view->setMaximumSize(size);
    }
    // We disconnect before hiding a window ourselves: one that goes invisible while still
    // connected was closed by the user (title bar, window manager).
    connect(view, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible)
            onUserClosed();
    });
    view->show();
    if (m_backend.isInFocus())
        bringToFront();
}

void UpdateWindows::bringToFront()
{
    if (!m_view)
        return;
    m_view->show();
    m_view->raise();
    m_view->requestActivate();
}

void UpdateWindows::closeWindow()
{
    QQuickView* view = m_view;
    m_view = nullptr;
    m_shown.clear();
    if (!view)
        return;
    view->disconnect(this);
    view->hide();
    // Possibly inside the window's own signal: it goes once that has returned.
    view->deleteLater();
}

void UpdateWindows::onUserClosed()
{
    switch (m_backend.state()) {
    case UpdateBackend::State::checking:
        m_backend.cancelCheck();
        break;
    case UpdateBackend::State::updateAvailable:
        m_backend.remindMeLater();
        break;
    case UpdateBackend::State::upToDate:
    case UpdateBackend::State::failed:
        m_backend.dismiss();
        break;
    case UpdateBackend::State::idle:
        break;
    }
}

} // namespace quorvane
