#pragma once

// The decisions of the feed screen's small views, kept apart from QML so that a table test can
// hold them: what a job card's apply area shows, its skills row and logo initial (the latter
// shared with the auto-apply rows, api/RowTexts.h), whether the push banner shows, and which tab
// the screen opens on.

#include "api/Application.h"
#include "api/RowTexts.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvane {

// What the bottom-right corner of a job card shows.
enum class ApplyArea {
    none,         // nothing (an auto-apply application's badge stands for the job, or no apply)
    appliedPill,  // "APPLIED"
    outcomePill,  // "FAILED" / "EXPIRED" / "SKIPPED"
    progressPill, // the step label, "Queuing..." when empty
    applyButton,  // "APPLY FOR ME", one click applies
    resumeMenu,   // the same button opening a menu of resumes
};

struct ApplyAreaInput {
    bool hasTovrakApplication = false;
    std::optional<QString> applyStatus; // the feed's apply state for the job, when it has one
    bool isApplied = false;
    bool isApplySupported = false;
    int resumeCount = 0;
};

struct ApplyAreaChoice {
    ApplyArea area = ApplyArea::none;
    QString outcomeText;           // for outcomePill
    bool showsNoteTooltip = false; // appliedPill reached through an apply state: the note shows
    bool operator==(const ApplyAreaChoice&) const = default;
};

// First match wins, in the card's order. The apply vocabulary (submitted-like statuses, outcome
// badges) is the feed model's.
ApplyAreaChoice chooseApplyArea(const ApplyAreaInput& input);
QString applyAreaName(ApplyArea area);

// The chips of the skills row (the first three delivered) and the "+N" text for the skills the
// service knows beyond those delivered; empty when it knows no more.
struct SkillsRow {
    QStringList chips;
    QString moreText;
    bool operator==(const SkillsRow&) const = default;
};
SkillsRow skillsRow(const QStringList& skills, qint64 skillCount);

// The coloured dot and label of an auto-apply application's stage on a card.
struct BadgeLook {
    QString label;
    QString color; // "#rrggbb"
    bool operator==(const BadgeLook&) const = default;
};
BadgeLook applicationBadgeLook(ApplicationBadgeState state);

// The push banner's authorisation states, as the push service names them.
enum class PushAuthorization { notDetermined, denied, authorized, provisional, ephemeral };
std::optional<PushAuthorization> pushAuthorizationFromName(const QString& name);

// The banner shows while signed in, without permission, and not within 86400 s of its last
// close (a close stamped in the future keeps it hidden until 86400 s after that stamp).
inline constexpr double pushBannerQuietSeconds = 86400;
bool isPushBannerVisible(bool isAuthenticated, std::optional<PushAuthorization> status,
                         double dismissedAtSeconds, double nowSeconds);

// The signed-in screen's tabs, in header order of the enumeration.
enum class FeedTab { notifications, tovrak };
QString feedTabName(FeedTab tab);
// Every appearance of the screen shows the auto-apply tab, whatever was chosen before.
FeedTab tabAtAppearance(FeedTab current);

// Addresses from the service that may be opened or put on the clipboard: http and https only.
bool isWebAddress(const QString& text);

// A count of user-perceived characters (an emoji of several code points counts once).
int graphemeCount(const QString& text);

} // namespace quorvane
