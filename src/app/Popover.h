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

// The popover: one frameless tool window, 400 x 500, that hosts the root view. It is created
// once and hidden rather than destroyed, so the views keep their state between openings. It
// closes when it loses activation (the user went to another window); every opening posts
// popoverDidShow and every closing popoverDidClose, once per transition.
class Popover : public QObject {
    Q_OBJECT
public:
    static constexpr QSize contentSize{400, 500};
    // Gap between the tray icon and the popover.
    static constexpr int anchorGap = 4;
    // A click on the tray icon this soon after the popover lost activation is the click that
    // took the activation away; it must not open the popover again.
    static constexpr std::chrono::milliseconds dismissDebounce{400};

    Popover(Clock& clock, AppEvents& events, QObject* parent = nullptr);
    ~Popover() override;

    // Loads the view with these context properties (the views' environment).
    void setContent(const QUrl& qml, const QVariantMap& contextProperties);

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

private:
    void onVisibleChanged(bool visible);
    void onActiveChanged();

    Clock& m_clock;
    AppEvents& m_events;
    std::unique_ptr<QQuickView> m_view;
    bool m_shown = false;
    bool m_wasActive = false;
    QDateTime m_dismissedAt;
};

} // namespace quorvane
