/*
 * Runs ReadThread against a fake cartridge that serves its save memory in 0x800-byte chunks, then
 * checks the logged events, the driver calls and the file on disk. Before each slot, init resets
 * the fake cartridge and makes a fresh temporary directory. prepare points the reader at the
 * target file, sets the save size and installs the fake init and read functions. Slots cover a
 * full save, refusals before any read, a zero-size save, a short read and a cancel. The failing
 * cases check that no file is created and that an existing one keeps its content.
 */
#include "fake_driver.h"
#include "test_files.h"
#include "worker_log.h"

#include "operations/read_thread.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// 2048 bytes, set as the fake's chunk and used to build the expected progress lines. The
// four-chunk saves are 8192 bytes.
constexpr int chunk_bytes = 0x800;

} // namespace

class TestReadThread : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString target_;

    void prepare(ReadThread &reader, int ram_size)
    {
        fake::cart().chunk = chunk_bytes;
        reader.file_name = target_;
        // Passed through unchanged. The rows use 0 and -1 to reach the failure paths.
        reader.ram_size = ram_size;
        reader.save_init = fake::init;
        reader.save_read = fake::read;
        // Gives the fake cartridge the reader, which the cancel slot's cancel_at_call relies on.
        fake::cart().worker = &reader;
    }

private slots:
    void init()
    {
        fake::reset();
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        target_ = dir_->filePath("game.srm");
    }

    void writes_the_save()
    {
        fake::cart().memory = fake::pattern(4 * chunk_bytes);
        ReadThread reader;
        prepare(reader, 4 * chunk_bytes);
        WorkerLog log(reader);
        log.run_to_end();

        QStringList expected{"ok Start read save to file:" + target_};
        // The progress lines, one per 2048-byte chunk up to 8192, followed by the size and the
        // CRC32 computed over the cartridge memory.
        expected << chunk_progress(4 * chunk_bytes, 4 * chunk_bytes, chunk_bytes);
        expected << "msg Read finished."
                 << QStringLiteral("msg Save file %1 Bytes(CRC32:0x%2)")
                        .arg(4 * chunk_bytes)
                        .arg(shown_crc(fake::cart().memory))
                 << "progress 1/1"
                 << "status 1";
        QCOMPARE(log.events, expected);
        QCOMPARE(log.statuses.count(), 1);
        // The file must hold exactly the bytes of the save memory.
        QCOMPARE(file_content(target_), fake::cart().memory);
    }

    void refuses_to_start_data()
    {
        QTest::addColumn<QString>("init");
        QTest::addColumn<bool>("has_read");
        QTest::addColumn<int>("ram_size");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("no init") << "none" << true << chunk_bytes << QStringList{"err Not support now."};
        QTest::newRow("no read") << "chunk" << false << chunk_bytes << QStringList{"err Not support now."};
        QTest::newRow("init 0") << "zero" << true << chunk_bytes << QStringList{"err Device init error."};
        // Without a size getter: the allocation fails before the start line.
        QTest::newRow("size -1") << "chunk" << true << -1 << QStringList{"err client init error."};
    }
    void refuses_to_start()
    {
        QFETCH(QString, init);
        QFETCH(bool, has_read);
        QFETCH(int, ram_size);
        QFETCH(QStringList, lines);
        fake::cart().memory = fake::pattern(chunk_bytes);
        ReadThread reader;
        prepare(reader, ram_size);
        reader.save_init = fake::init_named(init);
        reader.save_read = has_read ? fake::read : nullptr;
        WorkerLog log(reader);
        log.run_to_end();

        QCOMPARE(log.events, lines + QStringList({"progress 1/1", "status 0"}));
        // A refused run never calls read and leaves no file at the target.
        QVERIFY(!fake::cart().calls.join(' ').contains("read"));
        QVERIFY(!QFile::exists(target_));
    }

    // Nothing to save is a failed save, and it must not empty the file the user already has.
    void save_size_0_keeps_the_old_file()
    {
        put_file(target_, "old save");
        ReadThread reader;
        prepare(reader, 0);
        WorkerLog log(reader);
        log.run_to_end();

        // With a save size of 0 no chunk is read, so progress stays at 0/1. Writing the empty
        // result is refused with the write error, and the old file is left untouched.
        const QStringList expected{"ok Start read save to file:" + target_,
                                   "progress 0/1",
                                   "msg Read finished.",
                                   "err Can not write file :" + target_,
                                   "progress 1/1",
                                   "status 0"};
        QCOMPARE(log.events, expected);
        QCOMPARE(file_content(target_), QByteArray("old save"));
    }

    void short_read_writes_no_file()
    {
        fake::cart().memory = fake::pattern(4 * chunk_bytes);
        // The read at offset 2048 delivers less than a full chunk. The error names that offset.
        fake::cart().short_read_at = chunk_bytes;
        ReadThread reader;
        prepare(reader, 4 * chunk_bytes);
        WorkerLog log(reader);
        log.run_to_end();

        QCOMPARE(log.lines().last(), QStringLiteral("err Read error : %1").arg(chunk_bytes));
        QCOMPARE(log.events.last(), QStringLiteral("status 0"));
        QCOMPARE(log.statuses.count(), 1);
        QVERIFY(!QFile::exists(target_));
        // The directory stays empty: no partial or temporary file is left behind.
        QCOMPARE(dir_entries(dir_->path()), QStringList());
    }

    void cancel_after_a_chunk_writes_no_file()
    {
        fake::cart().memory = fake::pattern(4 * chunk_bytes);
        // The cancel comes at the first read call. One 2048-byte chunk is reported, then the run
        // ends with status 0 and writes no file.
        fake::cart().cancel_at_call = 1;
        ReadThread reader;
        prepare(reader, 4 * chunk_bytes);
        WorkerLog log(reader);
        log.run_to_end();

        QCOMPARE(log.events.mid(1), (QStringList{"progress 0/1",
                                                 QStringLiteral("progress %1/%2").arg(chunk_bytes).arg(4 * chunk_bytes),
                                                 "progress 1/1", "status 0"}));
        QVERIFY(!QFile::exists(target_));
    }
};

QTEST_GUILESS_MAIN(TestReadThread)
#include "tst_read_thread.moc"
