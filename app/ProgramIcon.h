// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's icon from the resource file.
#include <QIcon>

namespace dp {

QIcon ProgramIcon();

}  // namespace dp
