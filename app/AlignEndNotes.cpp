// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AlignEndNotes.h"

#include <algorithm>

#include "align/FlaggedValues.h"

namespace dp {

// Settles what happens around the end of a run, in two independent steps that keep no state
// between calls. The first decides before a write whether flagged rows keep their found values in
// the image or get the old ones back; the second turns the link's outstanding starts and the
// generator's address into reminder lines.
bool KeepOldUnlessFlaggedWanted(const YesNoQuestion& ask, QWidget* parent,
                                const std::vector<AlignRow>& rows, ImageBuffer& image) {
    const auto flagged =
        std::count_if(rows.begin(), rows.end(), [](const AlignRow& row) { return row.Flagged(); });
    if (flagged == 0) return false;
    const QString question =
        QStringLiteral(
            "%1 of the values found %2 flagged (not found as the plan asks). Write "
            "%3 to the radio as found?\nNo: the radio keeps its old %4 there.")
            .arg(flagged)
            .arg(flagged == 1 ? QStringLiteral("is") : QStringLiteral("are"))
            .arg(flagged == 1 ? QStringLiteral("it") : QStringLiteral("them"))
            .arg(flagged == 1 ? QStringLiteral("value") : QStringLiteral("values"));
    // Yes leaves the image untouched and returns false, the same result as with no flagged rows at
    // all.
    if (ask && ask(parent, question)) return false;
    return KeepOldWhereFlagged(rows, image) > 0;
}

QString LeftOverNotes(const LinkState& link, const std::string& generatorMayBeOnAt) {
    QString notes;
    bool keyed = false;
    {
        // The exchange lock guards the look at the outstanding starts and ends with this block,
        // before any text is built.
        const auto exchange = link.LockExchange();
        keyed = !link.OutstandingStarts.empty();
    }
    if (keyed)
        notes += QStringLiteral(
            "\nThe radio may still be keyed: Align > Release Radio ends every test mode.");
    if (!generatorMayBeOnAt.empty())
        notes += QStringLiteral(
                     "\nThe signal generator's RF output may still be on at %1: "
                     "switch it off there.")
                     .arg(QString::fromStdString(generatorMayBeOnAt));
    return notes;
}

}  // namespace dp
