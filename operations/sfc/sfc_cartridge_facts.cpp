/*
 * Turns a game-table row into the console lines that Info prints and into the SFC page's MMC type
 * code. A map type other than LoROM, HiROM or ExHiROM gives no MMC line, and gives page type 0
 * unless the probe key or an enhancement flag supplies a type.
 */
#include "operations/sfc/sfc_cartridge_facts.h"

namespace {

// The one game on the Derby Stallion 96 board, known only by its key.
constexpr uint32_t derby_stallion_96_crc = 0x350BB992;

// MMC type codes of the SFC page beyond the three map types.
constexpr int mmc_derby_stallion_96 = 4;
constexpr int mmc_spc7110 = 5;
constexpr int mmc_sdd1 = 6;
constexpr int mmc_cx4 = 7;

QString wide_text(const wchar_t *text)
{
    return QString::fromWCharArray(text).toHtmlEscaped();
}

const char *map_type_name(uint32_t map_type)
{
    switch (map_type) {
    case SFC_MAP_LOROM: return "lorom";
    case SFC_MAP_HIROM: return "hirom";
    case SFC_MAP_EXHIROM: return "exhirom";
    }
    // Null is how both callers tell that the row has no known map type.
    return nullptr;
}

} // namespace

QStringList sfc_game_fact_lines(const SfcGameEntry &game)
{
    QStringList lines;
    lines << QStringLiteral("Title: %1").arg(wide_text(game.title));
    if (game.alt_name[0] != L'\0')
        lines << QStringLiteral("Alt name: %1").arg(wide_text(game.alt_name));
    // Shifting by 17 divides bytes by 131072, the bytes in one Mbit, so a 0x200000-byte ROM prints
    // 16; RAM divides by 128, the bytes in one Kbit, so 0x2000 bytes prints 64.
    lines << QStringLiteral("ROM size: %1 Mbit").arg(game.rom_size >> 17);
    lines << QStringLiteral("RAM size: %1 Kbit").arg(game.ram_size >> 7);
    if (const char *name = map_type_name(game.map_type))
        lines << QStringLiteral("MMC type: %1").arg(QLatin1String(name));
    if (game.flags & SFC_GAME_SDD1)
        lines << QStringLiteral("Enhancement: SDD-1");
    if (game.flags & SFC_GAME_SPC7110)
        lines << QStringLiteral("Enhancement: SPC7110");
    if (game.flags & SFC_GAME_C4)
        lines << QStringLiteral("Enhancement: C4");
    return lines;
}

int sfc_page_mmc_type(const SfcGameEntry &game)
{
    // A recognised map type value passes straight through as the page type; any other value starts
    // at 0.
    int type = map_type_name(game.map_type) ? static_cast<int>(game.map_type) : 0;
    if (game.probe_crc == derby_stallion_96_crc)
        type = mmc_derby_stallion_96;
    if (game.flags & SFC_GAME_SPC7110)
        type = mmc_spc7110;
    if (game.flags & SFC_GAME_SDD1)
        type = mmc_sdd1;
    // Checked last, so a row with several markers ends up CX4, then SDD-1, then SPC7110, then the
    // Derby Stallion key, in that order of precedence.
    if (game.flags & SFC_GAME_C4)
        type = mmc_cx4;
    return type;
}
