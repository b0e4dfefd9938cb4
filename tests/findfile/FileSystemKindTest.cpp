// FUSE hides which file system it carries from statfs; the mount table's
// type tells a FAT card mounted through FUSE from any other FUSE mount.
#include "base/FileSystemKind.h"

#include <gtest/gtest.h>

#include "TestName.h"

namespace {

// Lines in the form of Linux's mountinfo: the third field is the device as major:minor, and the
// type follows the lone dash. Optional fields such as shared:9 may stand before the dash, so the
// type has no fixed place counted from the left. The last line has no dash and thus no type.
constexpr const char* Table =
    "22 1 254:1 / / rw,relatime shared:1 - ext4 /dev/vda1 rw\n"
    "50 22 0:44 / /media/card rw,nosuid,nodev,relatime - fuse.fusefat fusefat rw,user_id=0,group_id=0\n"
    "51 22 8:17 / /media/stick rw,nosuid,nodev,relatime shared:9 - fuseblk /dev/sdb1 rw,user_id=0\n"
    "52 22 0:46 / /mnt/share rw,nosuid,nodev,relatime - fuse.sshfs host:/music rw,user_id=0\n"
    "53 22 0:47 / /mnt/exfat rw,relatime - fuse.exfat /dev/sdc1 rw\n"
    "54 22 0:48 / /mnt/odd rw,relatime\n";

struct TMountRow {
  const char* Name;
  unsigned Major, Minor;
  bool CaseBlind;
};

class FuseMount : public testing::TestWithParam<TMountRow> {};

TEST_P(FuseMount, IsCaseBlindOnlyWhenItCarriesAWindowsFileSystem) {
  // The device number picks the line and its type decides: 0:44 leads to fuse.fusefat and gives
  // true, 0:46 leads to fuse.sshfs and gives false. A device without a line, or a line without a
  // type, gives false.
  EXPECT_EQ(corvane::FuseMountIsCaseBlind(Table, GetParam().Major, GetParam().Minor), GetParam().CaseBlind);
}

INSTANTIATE_TEST_SUITE_P(Rows, FuseMount,
                         testing::Values(TMountRow{"a fat image through fusefat", 0, 44, true},
                                         TMountRow{"a stick on a block device", 8, 17, true},
                                         TMountRow{"an exfat driver", 0, 47, true},
                                         TMountRow{"a share through sshfs", 0, 46, false},
                                         TMountRow{"a device the table does not hold", 0, 99, false},
                                         TMountRow{"a line without its type", 0, 48, false}),
                         [](const testing::TestParamInfo<TMountRow>& Info) { return TestName(Info.param.Name); });

}  // namespace
