#include "platform/LinuxFiles.h"
#include "platform/LinuxSystem.h"
#include "platform/LinuxVolumes.h"

namespace qv {

Platform& LinuxPlatform() {
    static LinuxFiles files;
    static LinuxVolumes volumes;
    static LinuxSystem system;
    static Platform platform{&files, &volumes, &system};
    return platform;
}

} // namespace qv
