#pragma once

#include <QString>
#include <QVariantMap>

namespace quorvane {

class ProductCapture;

// The "Auth Error" product-analytics events of all sign-in back ends share one budget of ten
// per run.
class AuthErrorReporter {
public:
    static constexpr qint64 maxEventsPerRun = 10;

    explicit AuthErrorReporter(ProductCapture* capture = nullptr) : m_capture(capture) {}
    void setCapture(ProductCapture* capture) { m_capture = capture; }

    // Sends "Auth Error" with `properties` while fewer than ten were sent; returns whether it
    // was sent (counted even without a capture client wired).
    bool send(const QVariantMap& properties);
    qint64 count() const { return m_count; }

private:
    ProductCapture* m_capture;
    qint64 m_count = 0;
};

} // namespace quorvane
