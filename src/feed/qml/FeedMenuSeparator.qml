import QtQuick
import Quorvane.Theme as Theme

Theme.AppMenuSeparator {}
