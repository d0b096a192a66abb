pragma Singleton
import QtQuick

// Colour arithmetic for the hover fades.
QtObject {
    // `a` moved towards `b` by t (0 … 1), alpha included.
    function mix(a, b, t) {
        const x = Qt.color(a)
        const y = Qt.color(b)
        return Qt.rgba(x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t,
                       x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t)
    }
}
