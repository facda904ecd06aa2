#pragma once
// The SFC option page's selectors, which the cartridge information calls after it identified a game.
// The page lives in app/pages/, so app installs them at start-up; until then (and for null members) the
// calls do nothing. Each selects the page item with that value and ignores values the page lacks.

struct SfcPageSelectors {
    void (*set_rom_size)(int bytes) = nullptr;
    void (*set_ram_size)(int bytes) = nullptr;
    void (*set_mmc_type)(int type) = nullptr;
};

void set_sfc_page_selectors(const SfcPageSelectors &selectors);

void sfc_page_select_rom_size(int bytes);
void sfc_page_select_ram_size(int bytes);
void sfc_page_select_mmc_type(int type);
