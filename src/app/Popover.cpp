/*
 * Hosts a QML view in a single frameless window and keeps it beside an anchor rectangle. show()
 * chooses the screen, then sizes, places and activates the window; later changes of the view's
 * height or of the screen pass through updateSize(), which places it again while visible. The
 * window's own visibility signal, not show() or close(), sets m_shown and sends the opened and
 * closed events. Window sizes include the shadow margins, while placement is worked out for the
 * card alone.
 */
#include "app/Popover.h"

#include "platform/AppEvents.h"
#include "platform/Clock.h"
#include "platform/Logging.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quorvane {

namespace {

// An X11 compositing manager owns the selection _NET_WM_CM_S<screen> (EWMH).
bool x11CompositorRuns()
{
    // The interface is null when the app does not run on X11, and the answer is then false.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    const QByteArray name = QByteArrayLiteral("_NET_WM_CM_S0");
    // The argument 1 asks only for an existing atom: if nobody has created the name, no compositor
    // can own it.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, quint16(name.size()), name.constData()),
        nullptr);
    if (!atom)
        return false;
    // xcb allocates its replies with malloc, so the value is copied out before the reply is freed.
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr);
    if (!owner)
        return false;
    const bool owned = owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
}

} // namespace

Popover::Popover(Clock& clock, AppEvents& events, QObject* parent)
    : Popover(clock, events, compositingAvailable(), parent)
{
}

Popover::Popover(Clock& clock, AppEvents& events, bool shadowed, QObject* parent)
    : QObject(parent), m_clock(clock), m_events(events), m_view(std::make_unique<QQuickView>()),
      m_shadowed(shadowed)
{
    m_view->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_view->setTitle(QStringLiteral("Quorvane"));
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    if (m_shadowed) {
        // The shadow is drawn into the margins, over whatever lies behind the window.
        QSurfaceFormat format = m_view->format();
        format.setAlphaBufferSize(8);
        // A window's format takes effect when the native window is created, so it is set here,
        // before the first show.
        m_view->setFormat(format);
        m_view->setColor(Qt::transparent);
    } else {
        m_view->setColor(Qt::white);
    }
    // With the shadow this is 424 by 524, without it 400 by 500. Equal minimum and maximum keep
    // the user from resizing the window.
    const QSize size = contentSize + QSize(2 * margin(), 2 * margin());
    m_view->setMinimumSize(size);
    m_view->setMaximumSize(size);
    m_view->resize(size);
    m_view->rootContext()->setContextProperty(QStringLiteral("popoverShadowMargin"), margin());
    connect(m_view.get(), &QWindow::visibleChanged, this, &Popover::onVisibleChanged);
    connect(m_view.get(), &QWindow::activeChanged, this, &Popover::onActiveChanged);
    connect(m_view.get(), &QWindow::screenChanged, this, &Popover::updateSize);
}

bool Popover::compositingAvailable()
{
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland")))
        return true;
    if (platform == QLatin1String("xcb"))
        return x11CompositorRuns();
    // Other platforms get the opaque window without margins.
    return false;
}

Popover::~Popover()
{
    // The window hides itself while it is destroyed; that must not call back into this object,
    // whose members are going away, nor tell the app that the popover closed.
    m_view->disconnect(this);
}

void Popover::setContent(const QUrl& qml, const QVariantMap& contextProperties)
{
    // The properties are set before the source is loaded, so that the view's bindings find them on
    // their first evaluation.
    QQmlContext* context = m_view->rootContext();
    for (auto it = contextProperties.cbegin(); it != contextProperties.cend(); ++it)
        context->setContextProperty(it.key(), it.value());
    m_view->setSource(qml);
    if (m_view->status() == QQuickView::Error) {
        for (const QQmlError& error : m_view->errors())
            qCWarning(lcMenubar).noquote() << "[MENUBAR] Popover view:" << error.toString();
    }
    // Drops the watch on the previous root; on the first call there is none and this does nothing.
    disconnect(m_heightWatch);
    if (QQuickItem* root = m_view->rootObject()) {
        // Queued: the view's height is often settled in several steps within one change.
        m_heightWatch = connect(root, &QQuickItem::implicitHeightChanged, this,
                                &Popover::updateSize, Qt::QueuedConnection);
    }
    // The watch reports only later changes, so the first height is applied here. If loading failed
    // there is no root and the smallest card is used.
    updateSize();
}

void Popover::setContextProperty(const QString& name, const QVariant& value)
{
    m_view->rootContext()->setContextProperty(name, value);
}

QQuickWindow* Popover::window() const
{
    return m_view.get();
}

void Popover::show(const QRect& anchor)
{
    m_anchor = anchor.isEmpty() ? QRect(QCursor::pos(), QSize(1, 1)) : anchor;
    QScreen* screen = QGuiApplication::screenAt(m_anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Has to precede the sizing and placing, which both read the available area of the view's
    // screen.
    if (screen)
        m_view->setScreen(screen);
    updateSize();
    // updateSize() does not place a hidden window, so it is done here.
    place();
    // Cleared so that only an activation gained in this opening can count as lost.
    m_wasActive = false;
    m_view->show();
    m_view->raise();
    m_view->requestActivate();
}

void Popover::close()
{
    m_view->hide();
}

// Only a loss of activation sets the time, so a plain close() does not count. 399 ms after it this
// is true, at 400 ms false; a clock set back gives a negative span, also false.
bool Popover::wasJustDismissed() const
{
    if (!m_dismissedAt.isValid())
        return false;
    const qint64 since = m_dismissedAt.msecsTo(m_clock.now());
    return since >= 0 && since < dismissDebounce.count();
}

// On a 1920 by 1080 screen at the origin, a 24 by 24 anchor at (1800, 0) and a 400 by 500 card
// give x = 1800 - 188 = 1612, moved back to 1520, and y = 23 + 1 + 4 = 28.
QPoint Popover::placement(const QRect& anchor, const QSize& size, const QRect& screen)
{
    int x = anchor.x() + (anchor.width() - size.width()) / 2;
    const bool below = anchor.center().y() < screen.center().y();
    int y = below ? anchor.bottom() + 1 + anchorGap : anchor.top() - anchorGap - size.height();
    // right() is the last pixel inside, hence the + 1. The inner max keeps the upper bound from
    // falling below the lower one, which std::clamp does not allow; a card too large for the
    // screen then starts at its left or top edge.
    x = std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - size.width()));
    y = std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height()));
    return {x, y};
}

// Rounded up so that no fraction is cut off: 612.3 gives 613, or 600 if only 600 is available. A
// low screen wins over the minimum, and an available height of 0, when no screen is known, sets no
// limit.
int Popover::cardHeight(qreal wanted, int available)
{
    const int height = std::max(contentSize.height(), int(std::ceil(wanted)));
    return available > 0 ? std::min(height, std::max(available, 1)) : height;
}

QRect Popover::availableArea() const
{
    QScreen* screen = m_view->screen();
    return screen ? screen->availableGeometry() : QRect();
}

void Popover::updateSize()
{
    const QQuickItem* root = m_view->rootObject();
    const int m = margin();
    // The view's implicit height includes both margins: 624 with a margin of 12 asks for a 600
    // card.
    const qreal wanted = root ? root->implicitHeight() - 2 * m : 0;
    // The card may use the whole available height; its shadow may then fall off the screen.
    const QSize size(contentSize.width() + 2 * m,
                     cardHeight(wanted, availableArea().height()) + 2 * m);
    if (size == m_view->size() && size == m_view->minimumSize())
        return;
    m_view->setMinimumSize(size);
    m_view->setMaximumSize(size);
    m_view->resize(size);
    if (m_view->isVisible())
        place();
}

void Popover::place()
{
    const QRect screen = availableArea();
    if (screen.isEmpty())
        return;
    const int m = margin();
    const QSize card = m_view->size() - QSize(2 * m, 2 * m);
    // The window starts one margin up and left of the card: a card at (1520, 28) puts it at (1508,
    // 16).
    m_view->setPosition(placement(m_anchor, card, screen) - QPoint(m, m));
}

void Popover::onVisibleChanged(bool visible)
{
    if (visible == m_shown)
        return;
    // Set before the events go out, so that a listener asking isShown() gets the new state.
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
    // A pop-up menu of ours (the tray icon's) took the keyboard: not a click elsewhere.
    if (QWindow* focus = QGuiApplication::focusWindow(); focus && focus->type() == Qt::Popup)
        return;
    // Stamped before closing, so that wasJustDismissed() already holds when popoverDidClose is
    // sent.
    m_dismissedAt = m_clock.now();
    close();
}

} // namespace quorvane
