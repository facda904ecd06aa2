/*
 * Keeps one copy of the installed selectors and forwards each page call through it, skipping any
 * selector left null.
 */
#include "operations/sfc/sfc_page_hooks.h"

namespace {

SfcPageSelectors installed;

void call(void (*selector)(int), int value)
{
    if (selector)
        selector(value);
}

} // namespace

void set_sfc_page_selectors(const SfcPageSelectors &selectors)
{
    // Replaces all three selectors at once.
    installed = selectors;
}

void sfc_page_select_rom_size(int bytes) { call(installed.set_rom_size, bytes); }
void sfc_page_select_ram_size(int bytes) { call(installed.set_ram_size, bytes); }
void sfc_page_select_mmc_type(int type) { call(installed.set_mmc_type, type); }
