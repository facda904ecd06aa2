/*
 * Runs FlashThread against a fake flash cartridge and a fake clock, then checks the exact log
 * events, the driver calls, the cartridge memory and the time the clock advanced. Before each
 * slot, init resets the fake cartridge and clock and makes a fresh temporary directory. prepare
 * writes the ROM file, fills the flash with non-erased bytes and gives the worker the fake init,
 * read and flash functions. A WorkerLog then runs the worker to its end. Data-driven slots cover
 * the chip and sector erase paths, refusals before start, files cut to the flash or ending
 * mid-chunk, program and read-back failures, and cancelling at a chosen driver call.
 */
#include "fake_clock.h"
#include "fake_driver.h"
#include "test_files.h"
#include "worker_log.h"

#include "operations/flash_thread.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>

namespace {

// 0x8000 is 32768 bytes, the programming and read-back step the expected calls and progress lines
// are built on. A 128 KiB file takes four chunks.
constexpr int chunk_bytes = 0x8000;
constexpr int KiB = 1024;
constexpr int MiB = 1024 * 1024;

// Builds the comma-joined programming calls expected for `count` bytes: one per started chunk,
// each with the full chunk size, even for the last partial chunk. For example, a count of 40000
// gives "program 0 32768,program 32768 32768".
QString program_calls(int count)
{
    QStringList out;
    // Rounds up: any offset below `count` starts another chunk.
    for (int offset = 0; offset < count; offset += chunk_bytes)
        out << QStringLiteral("program %1 %2").arg(offset).arg(chunk_bytes);
    return out.join(',');
}

// The calls of the erase phase: requests and polls.
QStringList erase_calls(const QStringList &calls)
{
    QStringList out;
    for (const QString &c : calls)
        if (c.startsWith("erase ") || c == "read 0 1024")
            out << c;
    return out;
}

} // namespace

class TestFlashThread : public QObject {
    Q_OBJECT

private:
    // Recreated in each init, so every slot writes its ROM file into an empty directory.
    std::unique_ptr<QTemporaryDir> dir_;
    QString source_;

    // A flash cartridge of `flash_size` bytes holding old data, and a ROM file.
    void prepare(FlashThread &flasher, int flash_size, const QByteArray &file, int verify = 1)
    {
        // The flash size the fake reports when the worker asks for it.
        fake::cart().flash_size = flash_size;
        fake::cart().memory = QByteArray(flash_size, 0x5A); // old content, not erased
        // Gives the fake cartridge the worker under test. `flasher` lives for the whole slot, so
        // the pointer outlives the run.
        fake::cart().worker = &flasher;
        put_file(source_, file);
        flasher.file_name = source_;
        // 1 by default, so the read-back check runs unless a row passes 0.
        flasher.verify = verify;
        flasher.flash_init = fake::init;
        flasher.rom_read = fake::read;
        flasher.flash_write = fake::flash;
    }

    // Events after the line that opens the erase phase.
    static QStringList erase_phase(const WorkerLog &log, int n)
    {
        // indexOf returns -1 when the erase line never appeared, and start + 1 would then slice
        // from index 0. The empty list makes a refused run compare as empty instead.
        const int start = log.events.indexOf("ok Erase flash cartridge...");
        return start < 0 ? QStringList() : log.events.mid(start + 1, n);
    }

private slots:
    void init()
    {
        // Clears the fake cartridge's options and recorded calls so that no setting carries over
        // between slots. The fake clock makes waits advance `now` instead of sleeping, and cleanup
        // removes it.
        fake::reset();
        fake::install_clock();
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        source_ = dir_->filePath("game.sfc");
    }
    void cleanup() { fake::remove_clock(); }

    // A full successful run with the check. The 128 KiB flash gets one chip erase and one poll,
    // then four programs and four read-back chunks.
    void writes_and_checks_the_file()
    {
        const QByteArray file = fake::pattern(128 * KiB);
        FlashThread flasher;
        prepare(flasher, 128 * KiB, file, -1); // -1: the page has no verify getter, which checks
        WorkerLog log(flasher);
        log.run_to_end();

        QStringList expected{"ok Check flash cartridge...",
                             "msg Find 131072 bytes flash cartridge.",
                             "ok Start flash rom to cartridge from file:" + source_,
                             "msg Read rom file...",
                             "msg Read rom (131072 Bytes)success.",
                             "ok Erase flash cartridge...",
                             "msg Erase cartridge need about 2s",
                             "progress 0/1",
                             "msg Erase finish.",
                             "msg Flash rom data to cartridge..."};
        // The programming progress lines, one per 32768-byte chunk up to 131072, followed by the
        // end of programming and the start of the check.
        expected << chunk_progress(128 * KiB, 128 * KiB, chunk_bytes) << "msg Flash finished."
                 << "ok Check writen....";
        expected << chunk_progress(128 * KiB, 128 * KiB, chunk_bytes) << "msg Check success."
                 << "progress 1/1"
                 << "status 1";
        QCOMPARE(log.events, expected);
        QCOMPARE(log.statuses.count(), 1);
        QCOMPARE(fake::cart().memory, file);
        // Init, the size query, one chip erase over the whole 131072 bytes and a single poll all
        // come before any programming.
        QCOMPARE(fake::cart().calls.mid(0, 4), (QStringList{"init", "size", "erase 0 131072", "read 0 1024"}));
        QCOMPARE(fake::cart().calls.mid(4, 4).join(','), program_calls(128 * KiB));
        // The single erase poll waited 1000 ms on the fake clock.
        QCOMPARE(fake::clock().now, qint64(1000));
    }

    // With verify 0, the run ends straight after "Flash finished." with no check phase.
    void without_verify_ends_after_programming()
    {
        FlashThread flasher;
        prepare(flasher, 64 * KiB, fake::pattern(64 * KiB), 0);
        WorkerLog log(flasher);
        log.run_to_end();
        QCOMPARE(log.events.mid(log.events.size() - 3), (QStringList{"msg Flash finished.", "progress 1/1",
                                                                     "status 1"}));
        QCOMPARE(fake::cart().calls.filter("read ").size(), 1); // the erase poll only
    }

    void erase_paths_data()
    {
        // Each row gives a flash and file size, the poll at which the fake first reports erased,
        // the offset where a sector erase request fails (-1 for none), the expected erase-phase
        // events, the erase calls and the total fake waiting time.
        QTest::addColumn<int>("flash_size");
        QTest::addColumn<int>("file_size");
        QTest::addColumn<int>("polls_until_erased");
        QTest::addColumn<int>("fail_sector_at");
        QTest::addColumn<QStringList>("phase"); // events of the erase phase
        QTest::addColumn<QStringList>("calls"); // erase requests and polls
        QTest::addColumn<int>("waited_ms");

        const QString poll = "read 0 1024";
        const QStringList failed{"err Erase flash cartridge error.", "progress 1/1", "status 0"};
        // For a 256 KiB chip the estimate is 256 KiB / 64 KiB = 4 s. The wait is then reported in
        // quarters, one per poll after the first.
        QStringList slow{"msg Erase cartridge need about 4s", "progress 0/1", "progress 1/4", "progress 2/4",
                         "progress 3/4", "progress 4/4"};
        // These rows allow one more poll than the estimated seconds: five polls of 1000 ms for 4
        // s, which gives 5000 ms. The 32 KiB rows allow one poll for 0 s.
        const QStringList five_polls{"erase 0 262144", poll, poll, poll, poll, poll};

        QTest::newRow("chip, erased at the first poll")
            << 128 * KiB << 128 * KiB << 1 << -1
            << QStringList{"msg Erase cartridge need about 2s", "progress 0/1", "msg Erase finish."}
            << QStringList{"erase 0 131072", poll} << 1000;
        QTest::newRow("chip, erased at the last allowed poll")
            << 256 * KiB << 256 * KiB << 5 << -1 << slow + QStringList{"msg Erase finish."} << five_polls << 5000;
        // With erased only at the sixth poll, the fifth poll is the last. The run then fails
        // without programming.
        QTest::newRow("chip, never erased") << 256 * KiB << 256 * KiB << 6 << -1 << slow + failed << five_polls
                                            << 5000;
        QTest::newRow("chip below 64 KiB: one poll")
            << 32 * KiB << 32 * KiB << 1 << -1
            << QStringList{"msg Erase cartridge need about 0s", "progress 0/1", "msg Erase finish."}
            << QStringList{"erase 0 32768", poll} << 1000;
        QTest::newRow("chip below 64 KiB: one poll only")
            << 32 * KiB << 32 * KiB << 2 << -1
            << QStringList{"msg Erase cartridge need about 0s", "progress 0/1"} + failed
            << QStringList{"erase 0 32768", poll} << 1000;
        // The estimate uses the flash size, 16 MiB / 64 KiB = 256 s, but the erase request covers
        // only the 32768-byte file.
        QTest::newRow("16 MiB flash: always the chip")
            << 16 * MiB << 32 * KiB << 1 << -1
            << QStringList{"msg Erase cartridge need about 256s", "progress 0/1", "msg Erase finish."}
            << QStringList{"erase 0 32768", poll} << 1000;
        // A file over half of a 32 MiB flash selects the chip erase: 16777216 + 32768 = 16809984
        // bytes, with an estimate of 512 s from the flash size.
        QTest::newRow("32 MiB flash, file over half: the chip")
            << 32 * MiB << 16 * MiB + chunk_bytes << 1 << -1
            << QStringList{"msg Erase cartridge need about 512s", "progress 0/1", "msg Erase finish."}
            << QStringList{"erase 0 16809984", poll} << 1000;
        // A 200 KiB file on a 32 MiB flash uses sector requests every 131072 bytes: 0 and 131072
        // cover 204800. There are no polls and no waiting, and the estimate is 204800 / 65536 = 3
        // s. The progress total is 204800 / 131072, rounded down to 1.
        QTest::newRow("32 MiB flash, 200 KiB file: sectors")
            << 32 * MiB << 200 * KiB << 1 << -1
            << QStringList{"msg Erase cartridge need about 3s", "progress 1/1", "progress 2/1", "msg Erase finish."}
            << QStringList{"erase 0 204800", "erase 131072 204800"} << 0;
        // A single request at 0. The progress total is 32768 / 131072 = 0, so the line reads
        // "progress 1/0".
        QTest::newRow("32 MiB flash, file under 64 KiB: one sector")
            << 32 * MiB << 32 * KiB << 1 << -1
            << QStringList{"msg Erase cartridge need about 0s", "progress 1/0", "msg Erase finish."}
            << QStringList{"erase 0 32768"} << 0;
        // The second request, at 131072, fails after the first sector's progress line. Nothing is
        // programmed and the status is 0.
        QTest::newRow("sector request fails")
            << 32 * MiB << 200 * KiB << 1 << 128 * KiB
            << QStringList{"msg Erase cartridge need about 3s", "progress 1/1", "err Erase error.", "progress 1/1",
                           "status 0"}
            << QStringList{"erase 0 204800", "erase 131072 204800"} << 0;
    }
    void erase_paths()
    {
        QFETCH(int, flash_size);
        QFETCH(int, file_size);
        QFETCH(int, polls_until_erased);
        QFETCH(int, fail_sector_at);
        QFETCH(QStringList, phase);
        QFETCH(QStringList, calls);
        QFETCH(int, waited_ms);
        FlashThread flasher;
        // Verify 0 so that the run ends after programming and the last event reflects only the
        // erase result.
        prepare(flasher, flash_size, fake::pattern(file_size), 0);
        fake::cart().polls_until_erased = polls_until_erased;
        fake::cart().fail_sector_at = fail_sector_at;
        WorkerLog log(flasher);
        log.run_to_end();

        // Only as many events after the erase line as the row lists are compared. Later
        // programming lines don't matter here.
        QCOMPARE(erase_phase(log, phase.size()), phase);
        QCOMPARE(erase_calls(fake::cart().calls), calls);
        QCOMPARE(fake::clock().now, qint64(waited_ms));
        // Programming must happen exactly when the erase phase ended with "Erase finish.", and the
        // single status must be 1 in that case and 0 otherwise.
        const bool erased = phase.last() == "msg Erase finish.";
        QCOMPARE(fake::cart().calls.join(',').contains("program"), erased);
        QCOMPARE(log.statuses.count(), 1);
        QCOMPARE(log.events.last(), QStringLiteral("status %1").arg(int(erased)));
    }

    // A poll that delivers nothing must not pass for an erased chip, whatever its buffer held.
    void a_poll_that_delivers_nothing_is_not_erased()
    {
        FlashThread flasher;
        prepare(flasher, 64 * KiB, fake::pattern(64 * KiB));
        fake::cart().reads_deliver_nothing = true;
        WorkerLog log(flasher);
        log.run_to_end();
        QCOMPARE(log.lines().last(), QStringLiteral("err Erase flash cartridge error."));
        QCOMPARE(log.events.last(), QStringLiteral("status 0"));

        // The worker's poll buffer is fresh stack, which may hold anything; this one holds what would
        // pass for erased.
        uchar poll[erase_poll_bytes];
        std::memset(poll, 0xFF, sizeof poll);
        // Calls the worker's poll helper directly with a fake read that writes nothing into a
        // buffer pre-filled with 0xFF. The helper must still answer not erased.
        QVERIFY(!erase_poll_shows_erased(fake::read, poll));
    }

    void refuses_to_start_data()
    {
        // The "init" value selects the fake init through fake::init_named: "none" for the row
        // without init, "zero" for the init that gives 0, and "chunk" for the working one.
        QTest::addColumn<QString>("init");
        QTest::addColumn<bool>("has_write");
        QTest::addColumn<bool>("has_read");
        QTest::addColumn<int>("flash_size");
        QTest::addColumn<QString>("file"); // "rom", "empty", "missing", "long name"
        QTest::addColumn<QStringList>("lines");
        const QStringList not_supported{"err Not support now."};
        // A missing, empty or over-long file stops the run at the read of the ROM file. SOURCE is
        // replaced with the worker's actual file name before the comparison.
        const QStringList no_file{"ok Check flash cartridge...", "msg Find 65536 bytes flash cartridge.",
                                  "ok Start flash rom to cartridge from file:SOURCE", "msg Read rom file...",
                                  "err Read rom file failure..."};
        QTest::newRow("no init") << "none" << true << true << 64 * KiB << "rom" << not_supported;
        QTest::newRow("no flash function") << "chunk" << false << true << 64 * KiB << "rom" << not_supported;
        QTest::newRow("no rom read") << "chunk" << true << false << 64 * KiB << "rom" << not_supported;
        QTest::newRow("init 0") << "zero" << true << true << 64 * KiB << "rom"
                                << QStringList{"err Device init error."};
        QTest::newRow("no flash cartridge")
            << "chunk" << true << true << 0 << "rom"
            << QStringList{"ok Check flash cartridge...", "err Check flash cartridge error."};
        // A negative size is refused just like a size of 0.
        QTest::newRow("negative flash size")
            << "chunk" << true << true << -2 * MiB << "rom"
            << QStringList{"ok Check flash cartridge...", "err Check flash cartridge error."};
        QTest::newRow("file missing") << "chunk" << true << true << 64 * KiB << "missing" << no_file;
        QTest::newRow("file empty") << "chunk" << true << true << 64 * KiB << "empty" << no_file;
        QTest::newRow("name of 260 characters") << "chunk" << true << true << 64 * KiB << "long name" << no_file;
    }
    void refuses_to_start()
    {
        QFETCH(QString, init);
        QFETCH(bool, has_write);
        QFETCH(bool, has_read);
        QFETCH(int, flash_size);
        QFETCH(QString, file);
        QFETCH(QStringList, lines);
        FlashThread flasher;
        // QByteArray can't take a negative size, so the memory is built with at least 0 bytes. The
        // next line then restores the size the row wants the fake to report.
        prepare(flasher, qMax(flash_size, 0), file == "empty" ? QByteArray() : fake::pattern(64 * KiB));
        fake::cart().flash_size = flash_size;
        // The file is removed after prepare wrote it, so the worker finds no file at the path it
        // was given.
        if (file == "missing")
            QFile::remove(source_);
        if (file == "long name") {
            // A 260-character path to a file that exists with valid content must still be refused.
            flasher.file_name = path_of_length(dir_->path(), 260);
            put_file(flasher.file_name, fake::pattern(64 * KiB));
        }
        flasher.flash_init = fake::init_named(init);
        flasher.flash_write = has_write ? fake::flash : nullptr;
        flasher.rom_read = has_read ? fake::read : nullptr;
        WorkerLog log(flasher);
        log.run_to_end();

        lines.replaceInStrings("SOURCE", flasher.file_name);
        QCOMPARE(log.events, lines + QStringList({"progress 1/1", "status 0"}));
        // No refused run reaches any erase request or poll.
        QVERIFY(erase_calls(fake::cart().calls).isEmpty());
    }

    void file_larger_than_the_flash_is_cut()
    {
        // 192 KiB of data for a 128 KiB flash: the read is reported as 131072 bytes, four chunks
        // are programmed, and only the first 128 KiB lands in memory.
        const QByteArray file = fake::pattern(192 * KiB);
        FlashThread flasher;
        prepare(flasher, 128 * KiB, file);
        WorkerLog log(flasher);
        log.run_to_end();
        QVERIFY(log.lines().contains("msg Read rom (131072 Bytes)success."));
        QCOMPARE(fake::cart().calls.filter("program").join(','), program_calls(128 * KiB));
        QCOMPARE(fake::cart().memory, file.left(128 * KiB));
        QCOMPARE(log.events.last(), QStringLiteral("status 1"));
    }

    // The last chunk reaches past the file: there it programs the erased value and is not compared.
    void file_of_part_of_a_chunk()
    {
        // 40000 bytes take two chunks, the second one partial. Bytes 40000 to 65535 (25536 bytes)
        // must hold 0xFF. Progress reports the file length, 40000/40000, not 65536.
        const QByteArray file = fake::pattern(40000);
        FlashThread flasher;
        prepare(flasher, 128 * KiB, file);
        WorkerLog log(flasher);
        log.run_to_end();
        QCOMPARE(fake::cart().calls.filter("program").join(','), program_calls(40000));
        QCOMPARE(fake::cart().memory.left(40000), file);
        QCOMPARE(fake::cart().memory.mid(40000, 2 * chunk_bytes - 40000), QByteArray(2 * chunk_bytes - 40000, char(0xFF)));
        QVERIFY(log.events.contains("progress 40000/40000"));
        QCOMPARE(log.events.last(), QStringLiteral("status 1"));
    }

    void program_failure_stops_the_run()
    {
        FlashThread flasher;
        prepare(flasher, 128 * KiB, fake::pattern(128 * KiB));
        // The program call at offset 32768, the second chunk, fails. Its progress line is still
        // logged before the error, and no third program call follows.
        fake::cart().fail_write_at = chunk_bytes;
        WorkerLog log(flasher);
        log.run_to_end();
        QCOMPARE(log.events.mid(log.events.size() - 5),
                 (QStringList{"progress 32768/131072", "progress 65536/131072", "err Flash error : 32768",
                              "progress 1/1", "status 0"}));
        QCOMPARE(fake::cart().calls.filter("program").size(), 2);
    }

    void read_back_mismatch_data()
    {
        QTest::addColumn<bool>("ignore_writes");
        QTest::addColumn<bool>("reads_nothing");
        QTest::addColumn<QStringList>("check_errors");
        // Chunks 1 and 3 hold the erased value: a flash that takes no write still matches them.
        QTest::newRow("writes ignored") << true << false
                                        << QStringList{"err Check error : 0", "err Check error : 65536"};
        // A file of zeros: a read-back that leaves a blank buffer as it was would pass for a match.
        QTest::newRow("zeros, read-back delivers nothing")
            << false << true
            << QStringList{"err Check error : 0", "err Check error : 32768", "err Check error : 65536",
                           "err Check error : 98304"};
    }
    void read_back_mismatch()
    {
        QFETCH(bool, ignore_writes);
        QFETCH(bool, reads_nothing);
        QFETCH(QStringList, check_errors);
        // The non-zero file is four chunks: a pattern, an erased chunk, a second pattern and
        // another erased chunk. That is why the "writes ignored" row expects mismatches only at 0
        // and 65536.
        const QByteArray erased(chunk_bytes, char(0xFF));
        const QByteArray file = reads_nothing ? QByteArray(4 * chunk_bytes, 0)
                                              : fake::pattern(chunk_bytes, 1) + erased + fake::pattern(chunk_bytes, 2) + erased;
        FlashThread flasher;
        // 32 MiB: a sector erase, so no poll reads and "delivers nothing" hits only the read-back.
        prepare(flasher, 32 * MiB, file);
        // The flash starts fully erased, so unwritten chunks read back as 0xFF.
        fake::cart().memory.fill(char(0xFF));
        fake::cart().ignore_writes = ignore_writes;
        fake::cart().reads_deliver_nothing = reads_nothing;
        WorkerLog log(flasher);
        log.run_to_end();
        const int check = log.lines().indexOf("ok Check writen....");
        QVERIFY(check > 0);
        // Every mismatching chunk logs its offset, then one final "Check failure.". The status is
        // 0.
        QCOMPARE(log.lines().mid(check + 1), check_errors + QStringList{"err Check failure."});
        QCOMPARE(log.events.last(), QStringLiteral("status 0"));
        // Four reads, one per 32768-byte chunk of the 131072-byte file. A sector erase does no
        // polls, so all four are read-back reads.
        QCOMPARE(fake::cart().calls.filter("read ").size(), 4); // the check goes on after a mismatch
    }

    void cancel_data()
    {
        QTest::addColumn<int>("cancel_at_call"); // the poll is call 1, programs 2 to 5, read-back 6 to 9
        QTest::addColumn<int>("polls_until_erased");
        QTest::addColumn<int>("programs");
        QTest::addColumn<int>("reads");
        QTest::newRow("during programming") << 3 << 1 << 2 << 1;
        // The erase runs to its end; the first chunk of programming sees the Cancel.
        QTest::newRow("during the erase polls") << 1 << 2 << 1 << 2;
        QTest::newRow("during the read-back") << 6 << 1 << 4 << 2;
    }
    void cancel()
    {
        QFETCH(int, cancel_at_call);
        QFETCH(int, polls_until_erased);
        QFETCH(int, programs);
        QFETCH(int, reads);
        FlashThread flasher;
        prepare(flasher, 128 * KiB, fake::pattern(128 * KiB));
        // The fake triggers the cancel at this call number, counted as in the column comment. A
        // value of 1 is the first erase poll.
        fake::cart().cancel_at_call = cancel_at_call;
        fake::cart().polls_until_erased = polls_until_erased;
        WorkerLog log(flasher);
        log.run_to_end();
        QCOMPARE(fake::cart().calls.filter("program").size(), programs);
        QCOMPARE(fake::cart().calls.filter("read ").size(), reads);
        // When cancelled during programming, the last progress line is programs × 32768, for
        // example 2 × 32768 = 65536. After all four chunks are programmed, it is the first
        // read-back chunk, 32768.
        const QString last_chunk = QStringLiteral("progress %1/131072").arg(programs < 4 ? programs * chunk_bytes : chunk_bytes);
        QCOMPARE(log.events.mid(log.events.size() - 3), (QStringList{last_chunk, "progress 1/1", "status 0"}));
        // A cancelled run logs neither a check success nor any error line. It ends only with
        // status 0.
        QVERIFY(!log.lines().join(',').contains("Check success") && !log.lines().join(',').contains("err"));
    }
};

QTEST_GUILESS_MAIN(TestFlashThread)
#include "tst_flash_thread.moc"
