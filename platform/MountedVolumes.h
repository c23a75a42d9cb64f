#pragma once

#include <QString>

#include <vector>

namespace platform {

// Drive types, numbered as the drive-type query numbers them.
enum DriveType : int {
    DRIVE_UNKNOWN = 0,
    DRIVE_NO_ROOT_DIR = 1,
    DRIVE_REMOVABLE = 2,
    DRIVE_FIXED = 3,
    DRIVE_REMOTE = 4,
    DRIVE_CDROM = 5,
    DRIVE_RAMDISK = 6,
};

// A mounted volume: the program's "drive". Its root is the mount point.
struct MountedVolume {
    QString mountPoint;  // "/" or a folder path without a trailing '/'
    QString device;
    QString fsType;
    DriveType type = DRIVE_UNKNOWN;
};

// The mounted volumes that are folders, in mount-point order ("/" first), each mount point once
// (the last mount over a folder wins); kernel pseudo file systems (proc, sysfs, cgroup, ...)
// are left out. Read from /proc/self/mounts, or from the file set with SetMountTable.
std::vector<MountedVolume> MountedVolumes();

// The type of the volume mounted exactly at `mountPoint`; DRIVE_NO_ROOT_DIR when none is.
DriveType DriveTypeOf(const QString& mountPoint);

// The type a mount table entry gets: the root is fixed; nfs, cifs, smb3, sshfs and fuse.* are
// remote; iso9660 and udf CD-ROM; tmpfs and ramfs RAM disks; a block device whose
// /sys/block/<disk>/removable says 1 is removable; other block devices are fixed.
DriveType ClassifyMount(const QString& mountPoint, const QString& device, const QString& fsType);

// Tests: read this mount table instead of /proc/self/mounts (empty restores it).
void SetMountTable(const QString& path);

}  // namespace platform
