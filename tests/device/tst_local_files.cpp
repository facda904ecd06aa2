// The user's files: reads at an offset, sizes, and writes that replace a file only when complete.

#include "device/local_files.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <string>

namespace {

// Converts a Qt path to the wide form the local-file functions take. Callers pass `.c_str()` of
// the returned temporary, which lives to the end of the full expression, so the pointer stays
// valid for the whole call.
std::wstring wide(const QString &path)
{
    return path.toStdWString();
}

} // namespace

class TestLocalFiles : public QObject {
    Q_OBJECT

private:
    // Holds every file the tests create. initTestCase checks it is valid before anything else uses
    // it.
    QTemporaryDir dir_;
    QString path(const char *name) const { return dir_.filePath(QLatin1String(name)); }

private slots:
    void initTestCase();
    void read_at_offset();
    void refused_reads_data();
    void refused_reads();
    void size_of_file();
    void write_creates_and_replaces();
    void empty_write_leaves_empty_file();
    void failed_write_keeps_nothing_half_done();
    void path_length_limit();
};

// Writes the ten bytes "0123456789" into save.srm once for the whole class. The read tests, the
// size test and the failed-write test all depend on that content and on its size of 10.
void TestLocalFiles::initTestCase()
{
    QVERIFY(dir_.isValid());
    QFile f(path("save.srm"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("0123456789");
}

void TestLocalFiles::read_at_offset()
{
    uchar buffer[8] = {};
    // Length 4 at offset 3 takes bytes 3 to 6, so the buffer must hold "3456".
    QCOMPARE(read_local_file(wide(path("save.srm")).c_str(), buffer, 4, 3), 4);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(buffer), 4), QByteArray("3456"));
    // Asking 8 bytes at offset 6 of a 10-byte file expects 4. The result is the count actually
    // read, not the count asked.
    QCOMPARE(read_local_file(wide(path("save.srm")).c_str(), buffer, 8, 6), 4);
}

void TestLocalFiles::refused_reads_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("buffer");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("offset");
    QTest::newRow("null buffer") << "save.srm" << false << 4 << 0;
    QTest::newRow("missing file") << "none.srm" << true << 4 << 0;
    QTest::newRow("negative length") << "save.srm" << true << -4 << 0;
    QTest::newRow("negative offset") << "save.srm" << true << 4 << -1;
}

void TestLocalFiles::refused_reads()
{
    QFETCH(QString, name);
    QFETCH(bool, buffer);
    QFETCH(int, length);
    QFETCH(int, offset);
    // Prefilled with 0xEE, so that a refused read that still touched the buffer fails the check
    // below.
    uchar bytes[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    QCOMPARE(read_local_file(wide(dir_.filePath(name)).c_str(), buffer ? bytes : nullptr, length, offset), 0);
    QCOMPARE(bytes[0], uchar(0xEE));
}

void TestLocalFiles::size_of_file()
{
    QCOMPARE(local_file_size(wide(path("save.srm")).c_str()), 10u);
    // A missing file reports 0, the same as an empty file, so callers cannot tell the two apart by
    // size.
    QCOMPARE(local_file_size(wide(path("none.srm")).c_str()), 0u);
}

void TestLocalFiles::write_creates_and_replaces()
{
    const std::wstring out = wide(path("dump.sfc"));
    const uchar first[6] = {1, 2, 3, 4, 5, 6}, second[2] = {9, 8};
    QCOMPARE(write_local_file(out.c_str(), first, 6), 6);
    // The shorter second write must replace the whole file rather than overwrite its start. The
    // file therefore holds only 09 08, not 09 08 03 04 05 06.
    QCOMPARE(write_local_file(out.c_str(), second, 2), 2);
    QFile f(path("dump.sfc"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("\x09\x08"));
}

void TestLocalFiles::empty_write_leaves_empty_file()
{
    // A null buffer with length 0 is accepted: the call returns 0 and still leaves an existing,
    // empty file.
    QCOMPARE(write_local_file(wide(path("empty.srm")).c_str(), nullptr, 0), 0);
    QVERIFY(QFile::exists(path("empty.srm")));
    QCOMPARE(QFileInfo(path("empty.srm")).size(), qint64(0));
}

void TestLocalFiles::failed_write_keeps_nothing_half_done()
{
    const uchar data[4] = {1, 2, 3, 4};
    // One write fails on a missing directory and one on a negative length. The size still being 10
    // shows the existing save.srm was not truncated or partly replaced.
    QCOMPARE(write_local_file(wide(path("no/such/dir/x.sfc")).c_str(), data, 4), 0);
    QCOMPARE(write_local_file(wide(path("save.srm")).c_str(), data, -1), 0);
    QCOMPARE(local_file_size(wide(path("save.srm")).c_str()), 10u);
}

void TestLocalFiles::path_length_limit()
{
    // Relative names inside the temporary directory, so that only their length decides.
    QVERIFY(QDir::setCurrent(dir_.path()));
    const uchar data[1] = {7};
    // Linux allows names of 255 bytes: a 259-character path needs a directory part.
    QVERIFY(QDir().mkdir("dddd"));
    // 5 characters of "dddd/" plus 254 gives 259, which must still be written and sized.
    const std::wstring nested = L"dddd/" + std::wstring(254, L'n');
    QCOMPARE(nested.size(), size_t(259));
    QCOMPARE(write_local_file(nested.c_str(), data, 1), 1);
    QCOMPARE(local_file_size(nested.c_str()), 1u);
    // 5 plus 255 gives 260. The write returns 0, creates nothing, and the size lookup also refuses
    // the name.
    const std::wstring too_long = L"dddd/" + std::wstring(255, L'n');
    QCOMPARE(write_local_file(too_long.c_str(), data, 1), 0);
    QVERIFY(!QFile::exists(QString::fromStdWString(too_long)));
    QCOMPARE(local_file_size(too_long.c_str()), 0u);
}

QTEST_APPLESS_MAIN(TestLocalFiles)
#include "tst_local_files.moc"
