#pragma once

// What a screen reader finds in a window: the accessibility tree as Qt hands it to the
// desktop's accessibility bus, read in-process.
//
//   const QList<AccessibleNode> shown = test::shownAccessibleNodes(&view);
//   QVERIFY2(test::hasAccessible(&view, QAccessible::AlertMessage, "Failed to load jobs"),
//            qPrintable(test::describe(shown)));

#include <QAccessible>
#include <QList>
#include <QString>

class QWindow;

namespace quorvane::test {

struct AccessibleNode {
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
};

// The nodes under `window` that are not invisible, depth first (a hidden node's subtree is left
// out, as it is left out of what a screen reader reads).
QList<AccessibleNode> shownAccessibleNodes(QWindow* window);

// Whether a shown node has that role and exactly that name.
bool hasAccessible(QWindow* window, QAccessible::Role role, const QString& name);

// The shown nodes whose name is exactly `name`, with any role.
QList<QAccessible::Role> rolesNamed(QWindow* window, const QString& name);

// One "Role: name" line per node, for failure messages.
QString describe(const QList<AccessibleNode>& nodes);

} // namespace quorvane::test
