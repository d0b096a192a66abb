import QtQuick
import Quorvane.Theme as Theme

// The screen's pop-up menus (settings, a card's context menu, the resume choice): the app's
// own menu look, keyboard-driven with the arrow keys, Return and Escape.
Theme.AppMenu {}
