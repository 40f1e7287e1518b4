#include "app/PortAdvice.h"

#include <grp.h>
#include <sys/stat.h>

namespace dp {

namespace {

// Serial adapters usually belong to "dialout"; the device tells for sure when it can be read.
std::string OwningGroup(const std::string& portName) {
    struct stat info {};
    if (portName.empty() || stat(portName.c_str(), &info) != 0) return "dialout";
    if (const group* owner = getgrgid(info.st_gid); owner && owner->gr_name) return owner->gr_name;
    return "dialout";
}

}  // namespace

std::string OpenPortFailWithPermissionAdvice(const std::string& failText,
                                             const std::string& portName) {
    const std::string group = OwningGroup(portName);
    return failText + "\n\nPermission denied for " + portName +
           ". Add your user to the group that owns the device, then log out and in again:\n"
           "sudo usermod -aG " +
           group + " $USER";
}

}  // namespace dp
