// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Menu 180 of the main window: popups and items as a table, built into a QMenuBar. Every item
// carries its command id; the tab-separated "Ctrl+N" texts are labels, not shortcuts.
#include <span>

class QAction;
class QMenu;
class QMenuBar;

namespace dp {

struct MenuItem {
    const char* popup;  // popup the item belongs to
    const char* text;
    int command;
};

std::span<const MenuItem> MainMenuItems();

void BuildMenu(QMenuBar& bar, std::span<const MenuItem> items);

// The command id an action was built with, 0 for none.
int CommandOf(const QAction& action);
// The item with this command id in any popup, or nullptr.
QAction* FindCommand(const QMenuBar& bar, int command);
// Removes the item with this command id; false when there is none.
bool DeleteMenuItemByCommand(QMenuBar& bar, int command);

}  // namespace dp
