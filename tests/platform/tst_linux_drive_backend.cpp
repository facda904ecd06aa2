// The Linux drive backend against real files: the O_DIRECT path and its fallback must deliver exactly
// the caller's bytes whatever the alignment of buffer, offset and length.

#include "platform/linux_drive_backend.h"
#include "platform/linux_uncached_read.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace {

// i / 251 drifts against the 256-byte wrap of i * 7, so bytes 0 and 256 differ (0 vs 1) and a read
// landing a sector or 256 bytes off is caught.
std::vector<uint8_t> pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 7 + i / 251);
    return bytes;
}

// Only the open is probed; a file system that refuses O_DIRECT fails here.
bool filesystem_allows_direct_io(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECT);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

class TestLinuxDriveBackend : public QObject {
    Q_OBJECT

private:
    // Files live beside the build, not in /tmp, which may be a tmpfs that refuses O_DIRECT.
    QTemporaryDir dir_{QDir::currentPath() + QStringLiteral("/drive-XXXXXX")};
    QString file_;
    // 20000 is not a multiple of 512 (19968 is), so the file ends inside a sector.
    std::vector<uint8_t> content_ = pattern(20000);

    using ReadFn = int64_t (*)(const QString &path, uint8_t *buffer, size_t length, uint64_t offset);
    void check_reads(ReadFn read);

private slots:
    void initTestCase();
    void direct_read_data();
    void direct_read();
    void fallback_read_data();
    void fallback_read();
    void missing_file_fails();
    void write_replaces_whole_file();
    void env_roots_data();
    void env_roots();
    void env_roots_listed_first_as_removable();
    void sysfs_removable_data();
    void sysfs_removable();
};

void TestLinuxDriveBackend::initTestCase()
{
    QVERIFY(dir_.isValid());
    // Written once, read by every read case.
    file_ = dir_.filePath(QStringLiteral("T-DRIVER.DMP"));
    QFile f(file_);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(reinterpret_cast<const char *>(content_.data()), qint64(content_.size())),
             qint64(content_.size()));
}

static void add_read_cases()
{
    QTest::addColumn<qulonglong>("offset");
    QTest::addColumn<qulonglong>("length");
    QTest::addColumn<int>("buffer_shift");  // bytes past an aligned address
    QTest::addColumn<qlonglong>("expected");

    // Offset 8192 and length 1024 are sector-aligned, isolating the buffer address as the only
    // variable against the next row.
    QTest::newRow("aligned kilobyte at 8192") << 8192ull << 1024ull << 0 << 1024ll;
    QTest::newRow("unaligned buffer") << 8192ull << 1024ull << 3 << 1024ll;
    QTest::newRow("unaligned offset and length") << 1001ull << 777ull << 5 << 777ll;
    // Starting at 510, this read crosses a sector boundary within its first two bytes and ends
    // mid-sector.
    QTest::newRow("spans sectors") << 510ull << 4100ull << 1 << 4100ll;
    // 19000 + 4096 passes the 20000-byte end, so only 1000 bytes come back.
    QTest::newRow("short at the end") << 19000ull << 4096ull << 7 << 1000ll;
    QTest::newRow("past the end") << 20000ull << 512ull << 0 << 0ll;
    QTest::newRow("nothing asked") << 0ull << 0ull << 0 << 0ll;
}

void TestLinuxDriveBackend::check_reads(ReadFn read)
{
    QFETCH(qulonglong, offset);
    QFETCH(qulonglong, length);
    QFETCH(int, buffer_shift);
    QFETCH(qlonglong, expected);

    // Guard bytes around the caller's range must stay untouched.
    std::vector<uint8_t> storage(length + 64 + 16, 0xEE);
    // Layout: 16 guard bytes plus the shift before the buffer, then at least 57 after length; with
    // length 1024 and shift 3 the buffer starts at index 19.
    uint8_t *buffer = storage.data() + 16 + buffer_shift;
    QCOMPARE(read(file_, buffer, length, offset), expected);
    for (qlonglong i = 0; i < expected; ++i)
        QCOMPARE(buffer[i], content_[offset + size_t(i)]);
    // Bytes beyond the returned count, and 16 past the requested length, must stay 0xEE: short
    // reads leave the tail alone.
    for (size_t i = size_t(expected); i < length + 16; ++i)
        QCOMPARE(buffer[i], uint8_t(0xEE));
    // Every byte from the buffer back to the start of storage is checked.
    for (int i = 1; i <= 16 + buffer_shift; ++i)
        QCOMPARE(*(buffer - i), uint8_t(0xEE));
}

void TestLinuxDriveBackend::direct_read_data()
{
    add_read_cases();
}

void TestLinuxDriveBackend::direct_read()
{
    if (!filesystem_allows_direct_io(file_))
        QSKIP("the build directory's file system refuses O_DIRECT");
    check_reads([](const QString &path, uint8_t *buffer, size_t length, uint64_t offset) {
        bool refused = true;
        const int64_t n = read_with_direct_io(QFile::encodeName(path), buffer, length, offset, &refused);
        // A refusal becomes -2, which matches no expected value, so it fails the comparison
        // instead of passing as an empty read.
        return refused ? int64_t(-2) : n;
    });
}

void TestLinuxDriveBackend::fallback_read_data()
{
    add_read_cases();
}

void TestLinuxDriveBackend::fallback_read()
{
    // The fallback path runs on any file system, so this case is never skipped.
    check_reads([](const QString &path, uint8_t *buffer, size_t length, uint64_t offset) {
        return read_dropping_cache(QFile::encodeName(path), buffer, length, offset);
    });
}

void TestLinuxDriveBackend::missing_file_fails()
{
    LinuxDriveBackend backend;
    uint8_t buffer[16] = {};
    // A missing file and a write into a missing directory both report -1.
    QCOMPARE(backend.read_uncached(dir_.filePath(QStringLiteral("none")), buffer, sizeof buffer, 0), int64_t(-1));
    QCOMPARE(backend.write_file(dir_.filePath(QStringLiteral("no/such/dir")), buffer, sizeof buffer), int64_t(-1));
}

void TestLinuxDriveBackend::write_replaces_whole_file()
{
    LinuxDriveBackend backend;
    const QString path = dir_.filePath(QStringLiteral("CMD.CMD"));
    const std::vector<uint8_t> first = pattern(1536), second(512, 0x42);
    QCOMPARE(backend.write_file(path, first.data(), first.size()), int64_t(1536));
    QCOMPARE(backend.write_file(path, second.data(), second.size()), int64_t(512));

    std::vector<uint8_t> back(2048, 0);
    // The second, shorter write must truncate: 512 comes back, not 1536.
    QCOMPARE(backend.read_uncached(path, back.data(), back.size(), 0), int64_t(512));
    QVERIFY(std::equal(second.begin(), second.end(), back.begin()));
    // A null, zero-length write empties the file.
    QCOMPARE(backend.write_file(path, nullptr, 0), int64_t(0));
    QCOMPARE(QFileInfo(path).size(), qint64(0));
}

void TestLinuxDriveBackend::env_roots_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("roots");
    // Trailing slashes collapse to one, empty entries between colons are dropped, and entries
    // equal after that merge into one.
    QTest::newRow("unset") << QString() << QStringList();
    QTest::newRow("one") << "/media/u/READER" << QStringList{"/media/u/READER/"};
    QTest::newRow("two, slashes and gaps") << "/mnt/a/::/mnt/b//" << QStringList{"/mnt/a/", "/mnt/b/"};
    QTest::newRow("repeated") << "/mnt/a:/mnt/a/" << QStringList{"/mnt/a/"};
}

void TestLinuxDriveBackend::env_roots()
{
    QFETCH(QString, value);
    QFETCH(QStringList, roots);
    const std::vector<QString> got = roots_from_env(value);
    QCOMPARE(QStringList(got.begin(), got.end()), roots);
}

void TestLinuxDriveBackend::env_roots_listed_first_as_removable()
{
    const QString a = dir_.path(), b = QDir::currentPath();
    // The variable is set only around construction and listing, and is cleared right after so
    // other cases see the unset state.
    qputenv("ZURAZI_DRIVE_ROOTS", (a + ':' + b).toLocal8Bit());
    LinuxDriveBackend backend;
    const std::vector<DriveEntry> first = backend.list_drives();
    qunsetenv("ZURAZI_DRIVE_ROOTS");
    // Roots from the variable come first, in the given order, flagged removable; every listed root
    // ends with a slash.
    QVERIFY(first.size() >= 2);
    QCOMPARE(first[0].root, a + '/');
    QCOMPARE(first[1].root, b + '/');
    QVERIFY(first[0].removable && first[1].removable);
    for (const DriveEntry &d : first)
        QVERIFY2(d.root.endsWith('/'), qPrintable(d.root));
}

void TestLinuxDriveBackend::sysfs_removable_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("removable");
    QTest::newRow("partition of a removable disk") << "sdb1" << true;
    QTest::newRow("removable whole disk") << "sdb" << true;
    // sdc's removable flag is 0 but it sits under a usb path, and is still expected removable.
    QTest::newRow("partition of a USB disk not flagged removable") << "sdc1" << true;
    QTest::newRow("fixed disk partition") << "vda1" << false;
    // No such node exists in the fake tree; "../sdb" must not escape the class directory.
    QTest::newRow("unknown device") << "sdz9" << false;
    QTest::newRow("name with a slash") << "../sdb" << false;
}

void TestLinuxDriveBackend::sysfs_removable()
{
    QFETCH(QString, device);
    QFETCH(bool, removable);

    // A small copy of sysfs: class/block links into the device tree, as the kernel lays it out.
    QTemporaryDir sys;
    QVERIFY(sys.isValid());
    const QString root = sys.path();
    // Creates the disk directory with a removable flag file and a partition subdirectory holding
    // an empty "partition" file.
    auto make_disk = [&](const QString &dir, const QString &disk, const char *flag, const QString &part) {
        QVERIFY(QDir().mkpath(root + dir + '/' + disk + '/' + part));
        QFile r(root + dir + '/' + disk + "/removable");
        QVERIFY(r.open(QIODevice::WriteOnly));
        r.write(flag);
        QFile p(root + dir + '/' + disk + '/' + part + "/partition");
        QVERIFY(p.open(QIODevice::WriteOnly));
    };
    make_disk("/devices/pci0000:00/0000:00:14.0/host1/block", "sdb", "1\n", "sdb1");
    make_disk("/devices/pci0000:00/0000:00:14.0/usb2/2-1/host6/block", "sdc", "0\n", "sdc1");
    make_disk("/devices/pci0000:00/0000:00:05.0/virtio2/block", "vda", "0\n", "vda1");
    QVERIFY(QDir().mkpath(root + "/class/block"));
    // class/block links exist only for these nodes; the whole disks sdc and vda get none.
    const QStringList nodes = {"/devices/pci0000:00/0000:00:14.0/host1/block/sdb",
                               "/devices/pci0000:00/0000:00:14.0/host1/block/sdb/sdb1",
                               "/devices/pci0000:00/0000:00:14.0/usb2/2-1/host6/block/sdc/sdc1",
                               "/devices/pci0000:00/0000:00:05.0/virtio2/block/vda/vda1"};
    for (const QString &node : nodes)
        QVERIFY(QFile::link(root + node, root + "/class/block/" + QFileInfo(node).fileName()));

    // The fake class/block directory takes the place of the real one.
    QCOMPARE(is_removable_block_device(root + "/class/block", device), removable);
}

QTEST_APPLESS_MAIN(TestLinuxDriveBackend)
#include "tst_linux_drive_backend.moc"
