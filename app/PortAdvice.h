// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What to tell the technician when a port exists but may not be opened by this user.
#include <string>

#include "link/PortSearch.h"
#include "link/PortSetting.h"

namespace dp {

// "Open port fail!" followed by how to get access on Linux: membership of the group that owns
// the device (named when it can be found), then a new login.
std::string OpenPortFailWithPermissionAdvice(const std::string& failText,
                                             const std::string& portName);

// Tooltip of a port the Port Setting dialog could not open: why, and for a permission refusal
// how to get access.
std::string PortUnavailableTip(const PortSetting::Entry& entry);

// The window's one message when a search round could open no port because this user may not:
// the ports refused, the group and the usermod line.
std::string SearchPermissionMessage(const ProbeReport& report);

}  // namespace dp
