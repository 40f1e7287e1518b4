// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PortAdvice.h"

#include <grp.h>
#include <sys/stat.h>

namespace dp {

namespace {

// Serial adapters usually belong to "dialout"; the device tells for sure when it can be read.
std::string OwningGroup(const std::string& portName) {
    struct stat info {};
    // stat needs no right to open the device, only to reach its path, so the group can be found
    // even for a port whose opening was refused.
    if (portName.empty() || stat(portName.c_str(), &info) != 0) return "dialout";
    if (const group* owner = getgrgid(info.st_gid); owner && owner->gr_name) return owner->gr_name;
    return "dialout";
}

std::string AccessAdvice(const std::string& portName) {
    return "Add your user to the group that owns the device, then log out and in again:\n"
           "sudo usermod -aG " +
           OwningGroup(portName) + " $USER";
}

}  // namespace

std::string OpenPortFailWithPermissionAdvice(const std::string& failText,
                                             const std::string& portName) {
    return failText + "\n\nPermission denied for " + portName + ". " + AccessAdvice(portName);
}

std::string PortUnavailableTip(const PortSetting::Entry& entry) {
    // An enabled or nameless port needs no explanation, so its tip is just the name, which may be
    // empty.
    if (entry.name.empty() || entry.enabled) return entry.name;
    // The entry is repacked as a probe that was not opened so that DescribeProbe words the reason
    // here as it does in SearchPermissionMessage.
    PortProbe probe;
    probe.name = entry.name;
    probe.outcome = PortProbe::Outcome::NotOpened;
    probe.openError = entry.reason;
    probe.openErrorText = entry.reasonText;
    std::string tip = DescribeProbe(probe);
    if (entry.reason == OpenError::PermissionDenied) tip += "\n" + AccessAdvice(entry.name);
    return tip;
}

std::string SearchPermissionMessage(const ProbeReport& report) {
    std::string text = "No serial port could be opened:";
    std::string denied;
    for (const PortProbe& probe : report) {
        text += "\n" + DescribeProbe(probe);
        // Only the first refused port is remembered, and it alone decides the group in the advice.
        // If none was refused, denied stays empty and OwningGroup answers "dialout".
        if (denied.empty() && probe.openError == OpenError::PermissionDenied) denied = probe.name;
    }
    return text + "\n\n" + AccessAdvice(denied);
}

}  // namespace dp
