/*
 * Tests SRAMThread, which writes a save file into cartridge save RAM and, when verify is nonzero,
 * reads it back to check it. The worker runs against a fake driver whose init, read and write
 * functions are plugged into the worker's function pointers. Each test builds a worker with
 * prepare and wraps it in a WorkerLog that records its lines, progress and status. It then runs
 * the worker to the end and compares the log, the fake cartridge's memory and the fake's call
 * list. The fake's state is global, so init resets it and gives each test a fresh temporary
 * directory and save path.
 */
#include "fake_driver.h"
#include "test_files.h"
#include "worker_log.h"

#include "operations/sram_thread.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Size of one fake transfer. The save is four of them, so a full write or read-back makes four
// driver calls (8192 / 2048).
constexpr int chunk_bytes = 0x800;
constexpr int save_bytes = 4 * chunk_bytes;

} // namespace

class TestSRAMThread : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString source_;

    // Save RAM of save_bytes bytes holding other data, and a save file.
    void prepare(SRAMThread &writer, const QByteArray &file, int ram_size = save_bytes, int verify = 1)
    {
        // The memory is filled before the run so that refused runs can be checked for leaving it
        // untouched.
        fake::cart().chunk = chunk_bytes;
        fake::cart().memory = fake::pattern(save_bytes, 9);
        fake::cart().worker = &writer;
        put_file(source_, file);
        writer.file_name = source_;
        writer.ram_size = ram_size;
        writer.verify = verify;
        // Every driver function is set here; tests that check refusals clear or replace them
        // afterwards.
        writer.save_init = fake::init;
        writer.save_read = fake::read;
        writer.save_write = fake::write;
    }

    // The first two lines of every run that gets past the init and function checks. The refusal
    // rows show that a missing function or a failed init ends the run before them.
    QStringList start_lines() const
    {
        return {"ok Start write save to cartridge from file:" + source_, "msg Read save file..."};
    }

private slots:
    // Qt calls this before each test function and each data row, so no fake state, file or
    // directory carries over.
    void init()
    {
        fake::reset();
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        source_ = dir_->filePath("game.srm");
    }

    void writes_and_checks_the_save_data()
    {
        // A verify of -1 is treated like any other nonzero value: the check runs.
        QTest::addColumn<int>("verify");
        QTest::addColumn<int>("file_size");
        QTest::newRow("checked") << 1 << save_bytes;
        QTest::newRow("no verify getter: checked") << -1 << save_bytes;
        QTest::newRow("not checked") << 0 << save_bytes;
        // The file is 100 bytes longer than the RAM; only its first save_bytes are written, as the
        // memory comparison below expects.
        QTest::newRow("longer file: its start") << 1 << save_bytes + 100;
    }
    void writes_and_checks_the_save()
    {
        QFETCH(int, verify);
        QFETCH(int, file_size);
        const QByteArray file = fake::pattern(file_size);
        SRAMThread writer;
        prepare(writer, file, save_bytes, verify);
        WorkerLog log(writer);
        log.run_to_end();

        QStringList expected = start_lines();
        expected << "msg Read save success..." << "msg Write save data to cartridge...";
        // chunk_progress gives the progress lines for four chunks of 2048, up to 8192.
        expected << chunk_progress(save_bytes, save_bytes, chunk_bytes) << "msg Write finished.";
        if (verify != 0) {
            expected << "ok Check writen....";
            expected << chunk_progress(save_bytes, save_bytes, chunk_bytes) << "msg Check success.";
        }
        // Every run ends with progress 1/1 and exactly one status line, 1 for success.
        expected << "progress 1/1" << "status 1";
        QCOMPARE(log.events, expected);
        QCOMPARE(log.statuses.count(), 1);
        QCOMPARE(fake::cart().memory, file.left(save_bytes));
        // The read-back reads the same four chunks that were written; with verify 0 there is no
        // read at all.
        QCOMPARE(fake::cart().calls.filter("read").size(), verify != 0 ? 4 : 0);
    }

    // Without a check the read function is not needed; with one it is.
    void save_read_needed_only_for_the_check()
    {
        SRAMThread writer;
        prepare(writer, fake::pattern(save_bytes), save_bytes, 0);
        // Cleared after prepare, so the function check sees a null read pointer together with
        // verify 0.
        writer.save_read = nullptr;
        WorkerLog log(writer);
        log.run_to_end();
        QCOMPARE(log.events.last(), QStringLiteral("status 1"));
    }

    void refuses_to_write_data()
    {
        QTest::addColumn<QString>("init");
        QTest::addColumn<bool>("has_write");
        QTest::addColumn<bool>("has_read");
        QTest::addColumn<int>("ram_size");
        QTest::addColumn<QString>("file"); // "save", "short", "missing", "long name"
        QTest::addColumn<QStringList>("lines");
        // Lines for a file that cannot be read in full: the start lines, then the read failure.
        const QStringList no_file{"ok Start write save to cartridge from file:SOURCE", "msg Read save file...",
                                  "err Read save file failure..."};
        QTest::newRow("no init") << "none" << true << true << save_bytes << "save" << QStringList{"err Not support now."};
        QTest::newRow("no write") << "chunk" << false << true << save_bytes << "save"
                                  << QStringList{"err Not support now."};
        // prepare leaves verify at 1, so a missing read function is refused here, unlike in
        // save_read_needed_only_for_the_check.
        QTest::newRow("no read with verify") << "chunk" << true << false << save_bytes << "save"
                                             << QStringList{"err Not support now."};
        QTest::newRow("init 0") << "zero" << true << true << save_bytes << "save" << QStringList{"err Device init error."};
        // A RAM size of -1 fails right after init with its own line, before any file is read.
        QTest::newRow("size -1") << "chunk" << true << true << -1 << "save" << QStringList{"err client init error."};
        // One byte short of the 8192-byte RAM fails the read, as a missing file does.
        QTest::newRow("file one byte short") << "chunk" << true << true << save_bytes << "short" << no_file;
        QTest::newRow("file missing") << "chunk" << true << true << save_bytes << "missing" << no_file;
        QTest::newRow("name of 260 characters") << "chunk" << true << true << save_bytes << "long name" << no_file;
        // A 260-character name fails the read even with size 0, while a missing file of size 0
        // succeeds (see save_size_0_succeeds_without_a_file).
        QTest::newRow("name of 260 characters, size 0") << "chunk" << true << true << 0 << "long name" << no_file;
    }
    void refuses_to_write()
    {
        QFETCH(QString, init);
        QFETCH(bool, has_write);
        QFETCH(bool, has_read);
        QFETCH(int, ram_size);
        QFETCH(QString, file);
        QFETCH(QStringList, lines);
        SRAMThread writer;
        // The short row writes 8191 bytes.
        prepare(writer, fake::pattern(file == "short" ? save_bytes - 1 : save_bytes), ram_size);
        if (file == "missing")
            QFile::remove(source_);
        if (file == "long name") {
            // The long-name rows point the worker at a 260-character path and write a full save
            // there.
            writer.file_name = path_of_length(dir_->path(), 260);
            put_file(writer.file_name, fake::pattern(save_bytes));
        }
        writer.save_init = fake::init_named(init);
        writer.save_write = has_write ? fake::write : nullptr;
        writer.save_read = has_read ? fake::read : nullptr;
        // Snapshot of the memory: no refused run may change it or make a write call.
        const QByteArray before = fake::cart().memory;
        WorkerLog log(writer);
        log.run_to_end();

        lines.replaceInStrings("SOURCE", writer.file_name);
        QCOMPARE(log.events, lines + QStringList({"progress 1/1", "status 0"}));
        QVERIFY(fake::cart().calls.filter("write").isEmpty());
        QCOMPARE(fake::cart().memory, before);
    }

    // An empty save reads as complete even without a file, and there is nothing to write.
    void save_size_0_succeeds_without_a_file()
    {
        SRAMThread writer;
        // Size 0 with an empty file, which is then removed. The run still reports every stage,
        // with progress 0/1 for the empty write and the empty check.
        prepare(writer, QByteArray(), 0);
        QFile::remove(source_);
        WorkerLog log(writer);
        log.run_to_end();
        QCOMPARE(log.events, start_lines() + QStringList({"msg Read save success...",
                                                          "msg Write save data to cartridge...", "progress 0/1",
                                                          "msg Write finished.", "ok Check writen....",
                                                          "progress 0/1", "msg Check success.", "progress 1/1",
                                                          "status 1"}));
        // Neither the driver's read nor its write is called for zero bytes.
        QVERIFY(fake::cart().calls.filter(QRegularExpression("read|write")).isEmpty());
    }

    void write_failure_stops_the_run()
    {
        SRAMThread writer;
        prepare(writer, fake::pattern(save_bytes));
        // The write fails at offset 2048, the second chunk. The first write call succeeds, the
        // second fails and names 2048, and no read-back follows.
        fake::cart().fail_write_at = chunk_bytes;
        WorkerLog log(writer);
        log.run_to_end();
        QCOMPARE(log.events.mid(log.events.size() - 4),
                 (QStringList{"progress 4096/8192", "err Write error : 2048", "progress 1/1", "status 0"}));
        QCOMPARE(fake::cart().calls.filter("write").size(), 2);
        QVERIFY(fake::cart().calls.filter("read").isEmpty());
    }

    void read_back_mismatch_data()
    {
        QTest::addColumn<bool>("ignore_writes");
        QTest::addColumn<bool>("reads_nothing");
        QTest::newRow("writes ignored, other data") << true << false;
        // A blank save: a read-back that leaves a blank buffer as it was would pass for a match.
        QTest::newRow("blank save, read-back delivers nothing") << false << true;
    }
    void read_back_mismatch()
    {
        QFETCH(bool, ignore_writes);
        QFETCH(bool, reads_nothing);
        SRAMThread writer;
        // With ignore_writes, the memory keeps its prepared pattern, so every chunk read back
        // differs from the file.
        prepare(writer, reads_nothing ? QByteArray(save_bytes, 0) : fake::pattern(save_bytes));
        fake::cart().ignore_writes = ignore_writes;
        fake::cart().reads_deliver_nothing = reads_nothing;
        WorkerLog log(writer);
        log.run_to_end();
        // check > 0 because the start lines come first. Everything after it must be the four chunk
        // errors, at offsets 0, 2048, 4096 and 6144, then the overall failure.
        const int check = log.lines().indexOf("ok Check writen....");
        QVERIFY(check > 0);
        QCOMPARE(log.lines().mid(check + 1), (QStringList{"err Check error : 0", "err Check error : 2048",
                                                          "err Check error : 4096", "err Check error : 6144",
                                                          "err Check failure."}));
        QCOMPARE(log.events.mid(log.events.size() - 2), (QStringList{"progress 1/1", "status 0"}));
    }

    void cancel_data()
    {
        QTest::addColumn<int>("cancel_at_call"); // writes are calls 1 to 4, the read-back 5 to 8
        QTest::addColumn<int>("writes");
        QTest::addColumn<int>("reads");
        QTest::newRow("during the write") << 2 << 2 << 0;
        // Cancel at call 5, the first read: four writes are done and one read is recorded.
        QTest::newRow("during the read-back") << 5 << 4 << 1;
    }
    void cancel()
    {
        QFETCH(int, cancel_at_call);
        QFETCH(int, writes);
        QFETCH(int, reads);
        SRAMThread writer;
        prepare(writer, fake::pattern(save_bytes));
        fake::cart().cancel_at_call = cancel_at_call;
        WorkerLog log(writer);
        log.run_to_end();
        QCOMPARE(fake::cart().calls.filter("write").size(), writes);
        QCOMPARE(fake::cart().calls.filter("read").size(), reads);
        // The last progress line is the last chunk done: 2 writes give 4096/8192, and 1 read gives
        // 2048/8192.
        const QString last_chunk = QStringLiteral("progress %1/8192").arg((reads ? reads : writes) * chunk_bytes);
        QCOMPARE(log.events.mid(log.events.size() - 3), (QStringList{last_chunk, "progress 1/1", "status 0"}));
        // A cancel ends with status 0 but with no error line and no check success.
        QVERIFY(!log.lines().join(',').contains("Check success") && !log.lines().join(',').contains("err"));
    }
};

// Runs the tests with a non-GUI application object.
QTEST_GUILESS_MAIN(TestSRAMThread)
#include "tst_sram_thread.moc"
