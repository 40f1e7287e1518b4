#pragma once
// What to tell the technician when a port exists but may not be opened by this user.
#include <string>

namespace dp {

// "Open port fail!" followed by how to get access on Linux: membership of the group that owns
// the device (named when it can be found), then a new login.
std::string OpenPortFailWithPermissionAdvice(const std::string& failText,
                                             const std::string& portName);

}  // namespace dp
