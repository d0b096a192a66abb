/*
 * Works out the feed screen's small display decisions from the arguments given, keeping no state
 * between calls. The apply area and the push banner test their conditions in order of precedence,
 * so moving a test changes what is shown. The other functions map states to names and colours or
 * check and measure text, and a value they do not know gives an empty result instead of an error.
 */
#include "feed/JobCardRules.h"

#include "feed/NotificationViewModel.h"

#include <QTextBoundaryFinder>
#include <QUrl>

namespace quorvane {

ApplyAreaChoice chooseApplyArea(const ApplyAreaInput& input)
{
    if (input.hasTovrakApplication)
        return {};
    if (input.applyStatus) {
        // isApplied is tested here as well as below: with a status the pill carries the note
        // tooltip, without one it does not. It also wins over an outcome badge.
        if (NotificationViewModel::appliedStatuses().contains(*input.applyStatus) ||
            input.isApplied)
            return {ApplyArea::appliedPill, {}, true};
        if (const std::optional<QString> badge =
                NotificationViewModel::outcomeBadge(*input.applyStatus))
            return {ApplyArea::outcomePill, *badge, false};
        // Whatever is neither applied nor an outcome counts as in progress, including a status
        // this code does not know.
        return {ApplyArea::progressPill, {}, false};
    }
    if (input.isApplied)
        return {ApplyArea::appliedPill, {}, false};
    if (!input.isApplySupported)
        return {};
    // With 0 or 1 resumes there is nothing to choose; the menu starts at 2.
    return {input.resumeCount < 2 ? ApplyArea::applyButton : ApplyArea::resumeMenu, {}, false};
}

QString applyAreaName(ApplyArea area)
{
    switch (area) {
    case ApplyArea::none:
        return QStringLiteral("none");
    case ApplyArea::appliedPill:
        return QStringLiteral("applied");
    case ApplyArea::outcomePill:
        return QStringLiteral("outcome");
    case ApplyArea::progressPill:
        return QStringLiteral("progress");
    case ApplyArea::applyButton:
        return QStringLiteral("applyButton");
    case ApplyArea::resumeMenu:
        return QStringLiteral("resumeMenu");
    }
    // Reached only by a value outside the enumeration; the switch has no default, so compilers can
    // warn about a state left out.
    return {};
}

SkillsRow skillsRow(const QStringList& skills, qint64 skillCount)
{
    SkillsRow row;
    row.chips = skills.mid(0, 3);
    // Counted from the skills delivered, not from the chips: 5 delivered of 8 known gives three
    // chips and "+3".
    if (qint64(skills.size()) < skillCount)
        row.moreText = QStringLiteral("+%1").arg(skillCount - qint64(skills.size()));
    return row;
}

BadgeLook applicationBadgeLook(ApplicationBadgeState state)
{
    switch (state) {
    case ApplicationBadgeState::applied:
        return {QStringLiteral("APPLIED"), QStringLiteral("#2f8d6a")};
    case ApplicationBadgeState::failed:
        return {QStringLiteral("FAILED"), QStringLiteral("#a89ea8")};
    case ApplicationBadgeState::ineligible:
        return {QStringLiteral("NOT ELIGIBLE"), QStringLiteral("#a89ea8")};
    case ApplicationBadgeState::rejected:
        return {QStringLiteral("REJECTED"), QStringLiteral("#940c00")};
    case ApplicationBadgeState::interview:
        return {QStringLiteral("INTERVIEW"), QStringLiteral("#3b82f6")};
    case ApplicationBadgeState::offer:
        return {QStringLiteral("OFFER"), QStringLiteral("#1e40af")};
    }
    return {};
}

std::optional<PushAuthorization> pushAuthorizationFromName(const QString& name)
{
    if (name == QLatin1String("notDetermined"))
        return PushAuthorization::notDetermined;
    if (name == QLatin1String("denied"))
        return PushAuthorization::denied;
    if (name == QLatin1String("authorized"))
        return PushAuthorization::authorized;
    if (name == QLatin1String("provisional"))
        return PushAuthorization::provisional;
    if (name == QLatin1String("ephemeral"))
        return PushAuthorization::ephemeral;
    return std::nullopt;
}

bool isPushBannerVisible(bool isAuthenticated, std::optional<PushAuthorization> status,
                         double dismissedAtSeconds, double nowSeconds)
{
    if (!isAuthenticated)
        return false;
    // Denied, never asked and unknown all pass on to the time test.
    if (status == PushAuthorization::authorized || status == PushAuthorization::provisional ||
        status == PushAuthorization::ephemeral)
        return false;
    // A close at 1000 hides the banner until 87400, when exactly 86400 s have passed; a stamp of 0
    // means never closed.
    return dismissedAtSeconds <= 0 || nowSeconds - dismissedAtSeconds >= pushBannerQuietSeconds;
}

QString feedTabName(FeedTab tab)
{
    return tab == FeedTab::tovrak ? QStringLiteral("tovrak") : QStringLiteral("notifications");
}

FeedTab tabAtAppearance(FeedTab)
{
    return FeedTab::tovrak;
}

bool isWebAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    // A bare path such as jobs/12 is a valid relative URL, so the host test is what refuses it.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

int graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // The finder starts at 0 and returns the end of each character, then -1: "ab" gives 1, 2, -1
    // and counts 2, while empty text counts 0.
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

} // namespace quorvane
