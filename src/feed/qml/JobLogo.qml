import QtQuick
import Quorvane.Images

// The company logo of a card, over the initial-letter placeholder. Kept in a file of its own
// so that the card still draws (with the placeholder alone) where the image module is missing.
CachedAsyncImage {
    id: logo

    property string initial

    placeholder: Component {
        LogoPlaceholder {
            initial: logo.initial
        }
    }
}
