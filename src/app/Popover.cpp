#include "app/Popover.h"

#include "platform/AppEvents.h"
#include "platform/Clock.h"
#include "platform/Logging.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>

#include <algorithm>

namespace quorvane {

Popover::Popover(Clock& clock, AppEvents& events, QObject* parent)
    : QObject(parent), m_clock(clock), m_events(events), m_view(std::make_unique<QQuickView>())
{
    m_view->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_view->setTitle(QStringLiteral("Quorvane"));
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    m_view->setMinimumSize(contentSize);
    m_view->setMaximumSize(contentSize);
    m_view->resize(contentSize);
    m_view->setColor(Qt::white);
    connect(m_view.get(), &QWindow::visibleChanged, this, &Popover::onVisibleChanged);
    connect(m_view.get(), &QWindow::activeChanged, this, &Popover::onActiveChanged);
}

Popover::~Popover()
{
    // The window hides itself while it is destroyed; that must not call back into this object,
    // whose members are going away, nor tell the app that the popover closed.
    m_view->disconnect(this);
}

void Popover::setContent(const QUrl& qml, const QVariantMap& contextProperties)
{
    QQmlContext* context = m_view->rootContext();
    for (auto it = contextProperties.cbegin(); it != contextProperties.cend(); ++it)
        context->setContextProperty(it.key(), it.value());
    m_view->setSource(qml);
    if (m_view->status() == QQuickView::Error) {
        for (const QQmlError& error : m_view->errors())
            qCWarning(lcMenubar).noquote() << "[MENUBAR] Popover view:" << error.toString();
    }
}

QQuickWindow* Popover::window() const
{
    return m_view.get();
}

void Popover::show(const QRect& anchor)
{
    const QRect at = anchor.isEmpty() ? QRect(QCursor::pos(), QSize(1, 1)) : anchor;
    QScreen* screen = QGuiApplication::screenAt(at.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        m_view->setScreen(screen);
        m_view->setPosition(placement(at, contentSize, screen->availableGeometry()));
    }
    m_wasActive = false;
    m_view->show();
    m_view->raise();
    m_view->requestActivate();
}

void Popover::close()
{
    m_view->hide();
}

bool Popover::wasJustDismissed() const
{
    if (!m_dismissedAt.isValid())
        return false;
    const qint64 since = m_dismissedAt.msecsTo(m_clock.now());
    return since >= 0 && since < dismissDebounce.count();
}

QPoint Popover::placement(const QRect& anchor, const QSize& size, const QRect& screen)
{
    int x = anchor.x() + (anchor.width() - size.width()) / 2;
    const bool below = anchor.center().y() < screen.center().y();
    int y = below ? anchor.bottom() + 1 + anchorGap : anchor.top() - anchorGap - size.height();
    x = std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - size.width()));
    y = std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height()));
    return {x, y};
}

void Popover::onVisibleChanged(bool visible)
{
    if (visible == m_shown)
        return;
    m_shown = visible;
    if (visible) {
        emit m_events.popoverDidShow();
    } else {
        m_wasActive = false;
        emit m_events.popoverDidClose();
    }
}

void Popover::onActiveChanged()
{
    if (m_view->isActive()) {
        m_wasActive = true;
        return;
    }
    // Only a popover that had the activation and lost it was dismissed; one that never got it
    // (the window manager refused) stays until toggled.
    if (!m_wasActive || !m_shown)
        return;
    m_dismissedAt = m_clock.now();
    close();
}

} // namespace quorvane
