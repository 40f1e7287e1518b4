// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MainMenu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "res/resource.h"

namespace dp {

namespace {

// Turns a flat table of rows into the popups and actions of a menu bar, and finds or removes an
// action again by its command id. The id travels with the action as a dynamic property under this
// key, set by BuildMenu and read back by CommandOf. Lookup and removal walk the bar itself, so
// there is no separate index to keep in step.
constexpr const char* kCommandProperty = "dpCommand";

// Popups appear in the order their titles first occur here, items in row order.
constexpr MenuItem kMainMenu[] = {
    {"&File", "&New(&N)\tCtrl+N", ID_FILE_NEW},
    {"&File", "&Open(&O)...\tCtrl+O", ID_FILE_OPEN},
    {"&File", "&Save(&S)\tCtrl+S", ID_FILE_SAVE},
    {"&File", "Save &As(&A)...", ID_FILE_SAVE_AS},
    {"&File", "Export", ID_FILE_EXPORT},
    {"&Program", "Read", ID_PROGRAM_READ},
    {"&Program", "Write", ID_PROGRAM_WRITE},
    {"&Program", "Write Power", ID_PROGRAM_WRITE_POWER},
    {"&Program", "Sql Fine", ID_PROGRAM_SQL_FINE},
    {"&Setting", "Port", ID_SETTING_PORT},
    {"&View", "Charts...", ID_VIEW_CHARTS},
    {"&Align", "Power...", ID_ALIGN_POWER},
    {"&Align", "Receiver...", ID_ALIGN_RECEIVER},
    {"&Align", "Modulation...", ID_ALIGN_MODULATION},
    {"&Align", "Receiver audio...", ID_ALIGN_RECEIVER_AUDIO},
    // Beside the alignments, whose keying it undoes; the Program menu keeps its own items.
    {"&Align", "Release Radio", ID_ALIGN_RELEASE},
    {"&Station", "Run...", ID_STATION_RUN},
    {"&Records", "Radio serial...", ID_RECORDS_SERIAL},
    {"&Records", "Operator...", ID_RECORDS_OPERATOR},
    {"&Records", "History...", ID_RECORDS_HISTORY},
    {"&Records", "Line Quality...", ID_RECORDS_LINE_QUALITY},
    {"&Help", "About...", ID_HELP_ABOUT},
};

// Compares the whole title, ampersand included: the first "&File" row creates the popup and the
// four after it reuse it.
QMenu* PopupNamed(QMenuBar& bar, const QString& title) {
    for (QAction* action : bar.actions())
        if (action->menu() && action->text() == title) return action->menu();
    return bar.addMenu(title);
}

}  // namespace

std::span<const MenuItem> MainMenuItems() { return kMainMenu; }

void BuildMenu(QMenuBar& bar, std::span<const MenuItem> items) {
    for (const MenuItem& item : items) {
        QMenu* popup = PopupNamed(bar, QString::fromUtf8(item.popup));
        QAction* action = popup->addAction(QString::fromUtf8(item.text));
        action->setProperty(kCommandProperty, item.command);
    }
}

// An action without the property gives an invalid QVariant, which toInt turns into 0.
int CommandOf(const QAction& action) { return action.property(kCommandProperty).toInt(); }

// Looks one level deep; when ids repeat, the first match wins.
QAction* FindCommand(const QMenuBar& bar, int command) {
    for (QAction* top : bar.actions()) {
        if (!top->menu()) continue;
        for (QAction* action : top->menu()->actions())
            if (CommandOf(*action) == command) return action;
    }
    return nullptr;
}

// Pointers to the item got earlier from FindCommand dangle after this.
bool DeleteMenuItemByCommand(QMenuBar& bar, int command) {
    QAction* action = FindCommand(bar, command);
    if (!action) return false;
    // The popup owns the action; deleting it takes it out of the popup.
    delete action;
    return true;
}

}  // namespace dp
