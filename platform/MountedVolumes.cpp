/*
 * Lists mounted file systems as the program's drives by reading a kernel mount table line by line.
 * The device and mount point fields are unescaped; kernel pseudo file systems and mount points
 * that are not folders are dropped, and the rest are classified. A map keyed by mount point keeps
 * one entry per folder, lets a later line replace an earlier one, and yields the list sorted. "/"
 * is added as a fixed drive when the table lacks it. DriveTypeOf rereads the whole table on each
 * call, and SetMountTable changes the file both read.
 */
#include "platform/MountedVolumes.h"

#include "platform/FileSystem.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <map>

namespace platform {
namespace {

// A function-local static, so the override exists before its first use; an empty value selects
// /proc/self/mounts.
QString& mountTable()
{
    static QString path;
    return path;
}

// Mount tables escape blanks and backslashes as \ooo.
QString unescape(const QByteArray& field)
{
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        // Three more bytes must follow the backslash: "\040" becomes one blank byte and the index
        // skips the three digits. A backslash without three octal digits is copied as it is.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int v = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && v < 256) {
                out.append(char(v));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return DecodePath(out);
}

bool isPseudo(const QString& fs)
{
    static const QSet<QString> kPseudo = {
        QStringLiteral("proc"), QStringLiteral("sysfs"), QStringLiteral("cgroup"), QStringLiteral("cgroup2"),
        QStringLiteral("devpts"), QStringLiteral("mqueue"), QStringLiteral("debugfs"), QStringLiteral("tracefs"),
        QStringLiteral("securityfs"), QStringLiteral("pstore"), QStringLiteral("bpf"), QStringLiteral("configfs"),
        QStringLiteral("fusectl"), QStringLiteral("hugetlbfs"), QStringLiteral("autofs"),
        QStringLiteral("binfmt_misc"), QStringLiteral("devtmpfs"), QStringLiteral("efivarfs"),
        QStringLiteral("rpc_pipefs"), QStringLiteral("nsfs"), QStringLiteral("selinuxfs"),
        QStringLiteral("fuse.gvfsd-fuse"), QStringLiteral("fuse.portal")};
    return kPseudo.contains(fs);
}

// The whole disk under a partition name ("sda1" -> "sda", "nvme0n1p2" -> "nvme0n1").
QString diskOf(const QString& device)
{
    QString name = FileNameOf(device);
    // A name that has its own /sys/block entry is already a whole disk and is returned unchanged,
    // so "nvme0n1" is not cut to "nvme0n".
    if (QFile::exists(QStringLiteral("/sys/block/") + name))
        return name;
    QString disk = name;
    while (!disk.isEmpty() && disk.back().isDigit())
        disk.chop(1);
    // The 'p' goes only if the name without it is a known disk: "nvme0n1p2" loses "2", then "p".
    // "sda1" just loses "1".
    if (disk.endsWith(u'p') && QFile::exists(QStringLiteral("/sys/block/") + disk.left(disk.size() - 1)))
        disk.chop(1);
    return disk;
}

}  // namespace

DriveType ClassifyMount(const QString& mountPoint, const QString& device, const QString& fsType)
{
    if (mountPoint == QStringLiteral("/"))
        return DRIVE_FIXED;
    static const QSet<QString> kRemote = {QStringLiteral("nfs"), QStringLiteral("nfs4"), QStringLiteral("cifs"),
                                          QStringLiteral("smb3"), QStringLiteral("smbfs"), QStringLiteral("sshfs"),
                                          QStringLiteral("afs"), QStringLiteral("9p")};
    // Checked before the device test, so network and FUSE mounts never reach the /sys/block
    // lookup.
    if (kRemote.contains(fsType) || fsType.startsWith(QStringLiteral("fuse.")))
        return DRIVE_REMOTE;
    if (fsType == QStringLiteral("iso9660") || fsType == QStringLiteral("udf"))
        return DRIVE_CDROM;
    if (fsType == QStringLiteral("tmpfs") || fsType == QStringLiteral("ramfs"))
        return DRIVE_RAMDISK;
    if (device.startsWith(QStringLiteral("/dev/"))) {
        QFile removable(QStringLiteral("/sys/block/") + diskOf(device) + QStringLiteral("/removable"));
        if (removable.open(QIODevice::ReadOnly) && removable.readAll().trimmed() == "1")
            return DRIVE_REMOVABLE;
        return DRIVE_FIXED;
    }
    // Only entries whose device is not a /dev path reach here, and of those only these three types
    // count as fixed.
    if (fsType == QStringLiteral("overlay") || fsType == QStringLiteral("btrfs") || fsType == QStringLiteral("zfs"))
        return DRIVE_FIXED;
    return DRIVE_UNKNOWN;
}

std::vector<MountedVolume> MountedVolumes()
{
    QFile table(mountTable().isEmpty() ? QStringLiteral("/proc/self/mounts") : mountTable());
    std::map<QString, MountedVolume> byPoint;  // ordered by mount point, later mounts replace
    if (table.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = table.readAll().split('\n');
        for (const QByteArray& line : lines) {
            // simplified() folds runs of blanks so the fields split on single spaces. Device,
            // mount point and type are the first three fields, and shorter lines, such as the
            // empty last one, are skipped.
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() < 3)
                continue;
            MountedVolume v;
            v.device = unescape(f[0]);
            v.mountPoint = unescape(f[1]);
            v.fsType = QString::fromLatin1(f[2]);
            if (!v.mountPoint.startsWith(u'/') || isPseudo(v.fsType))
                continue;
            // "/mnt/usb/" becomes "/mnt/usb", while "/" stays "/".
            while (v.mountPoint.size() > 1 && v.mountPoint.endsWith(u'/'))
                v.mountPoint.chop(1);
            if (!IsDirectory(v.mountPoint))  // a file bound over a file is no drive
                continue;
            v.type = ClassifyMount(v.mountPoint, v.device, v.fsType);
            byPoint[v.mountPoint] = v;
        }
    }
    // Root is listed even when the table cannot be opened.
    if (byPoint.find(QStringLiteral("/")) == byPoint.end())
        byPoint[QStringLiteral("/")] = MountedVolume{QStringLiteral("/"), QString(), QString(), DRIVE_FIXED};
    std::vector<MountedVolume> out;
    for (auto& [point, v] : byPoint)
        out.push_back(v);
    return out;
}

DriveType DriveTypeOf(const QString& mountPoint)
{
    QString p = mountPoint;
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    for (const MountedVolume& v : MountedVolumes())
        if (v.mountPoint == p)
            return v.type;
    // A folder inside a volume that is not itself a mount point also gets this.
    return DRIVE_NO_ROOT_DIR;
}

void SetMountTable(const QString& path)
{
    mountTable() = path;
}

}  // namespace platform
