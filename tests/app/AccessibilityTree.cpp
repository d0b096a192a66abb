/*
 * Flattens a window's live accessibility tree into role and name pairs, which the lookups search
 * and describe() prints. Each lookup walks the tree again, so results taken before and after a UI
 * change can differ.
 */
#include "app/AccessibilityTree.h"

#include <QMetaEnum>
#include <QStringList>
#include <QWindow>

namespace quorvane::test {

namespace {

// A null interface adds nothing, so a window Qt has no interface for gives an empty list. The root
// is depth 0, so nodes at depth 64 are the last ones listed.
void collect(QAccessibleInterface* node, QList<AccessibleNode>& out, int depth)
{
    // Deep enough for any screen of ours; a cycle in a broken tree ends here too.
    if (!node || !node->isValid() || depth > 64 || node->state().invisible)
        return;
    out.append({node->role(), node->text(QAccessible::Name)});
    for (int i = 0; i < node->childCount(); ++i)
        collect(node->child(i), out, depth + 1);
}

} // namespace

QList<AccessibleNode> shownAccessibleNodes(QWindow* window)
{
    QList<AccessibleNode> nodes;
    collect(QAccessible::queryAccessibleInterface(window), nodes, 0);
    return nodes;
}

bool hasAccessible(QWindow* window, QAccessible::Role role, const QString& name)
{
    for (const AccessibleNode& node : shownAccessibleNodes(window)) {
        if (node.role == role && node.name == name)
            return true;
    }
    return false;
}

QList<QAccessible::Role> rolesNamed(QWindow* window, const QString& name)
{
    QList<QAccessible::Role> roles;
    for (const AccessibleNode& node : shownAccessibleNodes(window)) {
        if (node.name == name)
            roles.append(node.role);
    }
    return roles;
}

QString describe(const QList<AccessibleNode>& nodes)
{
    const QMetaEnum roles = QMetaEnum::fromType<QAccessible::Role>();
    QStringList lines;
    for (const AccessibleNode& node : nodes) {
        // valueToKey returns null for a number that has no enum key, and such a role prints as
        // "?".
        const char* role = roles.valueToKey(node.role);
        lines << QStringLiteral("%1: %2").arg(QLatin1String(role ? role : "?"), node.name);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace quorvane::test
