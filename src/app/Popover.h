#pragma once

#include <QDateTime>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <memory>

class QQuickView;
class QQuickWindow;

namespace quorvane {

class AppEvents;
class Clock;

// The popover: one frameless tool window, 400 wide and at least 500 high, that hosts the root
// view. It grows with the view's content (its implicit height) up to the screen's available
// height and is moved back on screen when it grows. It is created once and hidden rather than
// destroyed, so the views keep their state between openings. It closes when it loses
// activation (the user went to another window); every opening posts popoverDidShow and every
// closing popoverDidClose, once per transition.
//
// Where a compositor runs, the window is translucent and `shadowMargin` wide on every side, so
// that the view can draw a soft shadow around its card; the root view reads the margin from the
// context property "popoverShadowMargin" and sizes itself to the card plus the margins.
class Popover : public QObject {
    Q_OBJECT
public:
    // The smallest card; the width never changes.
    static constexpr QSize contentSize{400, 500};
    static constexpr int shadowMargin = 12;
    // Gap between the tray icon and the popover.
    static constexpr int anchorGap = 4;
    // A click on the tray icon this soon after the popover lost activation is the click that
    // took the activation away; it must not open the popover again.
    static constexpr std::chrono::milliseconds dismissDebounce{400};

    // `shadowed`: draw the shadow margins (by default where a compositor runs).
    Popover(Clock& clock, AppEvents& events, QObject* parent = nullptr);
    Popover(Clock& clock, AppEvents& events, bool shadowed, QObject* parent = nullptr);
    ~Popover() override;

    // Whether the desktop composites translucent windows (Wayland, or an X11 compositing
    // manager).
    static bool compositingAvailable();
    int margin() const { return m_shadowed ? shadowMargin : 0; }

    // Loads the view with these context properties (the views' environment).
    void setContent(const QUrl& qml, const QVariantMap& contextProperties);
    // Adds to the views' environment later on; bindings that read it update.
    void setContextProperty(const QString& name, const QVariant& value);

    QQuickWindow* window() const;
    bool isShown() const { return m_shown; }

    // Shows the popover next to `anchor` (the tray icon's geometry), or at the cursor when the
    // anchor is empty, kept inside that screen's available area.
    void show(const QRect& anchor);
    void close();

    // Whether the popover closed on losing activation within the last dismissDebounce.
    bool wasJustDismissed() const;

    // Where the popover's top-left corner goes: centred on the anchor, below it when the anchor
    // sits in the upper half of the screen and above it otherwise, then moved inside `screen`.
    static QPoint placement(const QRect& anchor, const QSize& size, const QRect& screen);
    // The card's height for a view that asks for `wanted`: at least 500, at most `available`.
    static int cardHeight(qreal wanted, int available);

private:
    void onVisibleChanged(bool visible);
    void onActiveChanged();
    void updateSize();
    void place();
    QRect availableArea() const;

    Clock& m_clock;
    AppEvents& m_events;
    std::unique_ptr<QQuickView> m_view;
    bool m_shadowed = false;
    QRect m_anchor;
    QMetaObject::Connection m_heightWatch;
    bool m_shown = false;
    bool m_wasActive = false;
    QDateTime m_dismissedAt;
};

} // namespace quorvane
