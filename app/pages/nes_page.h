#pragma once
// NES/FC options: the mapper script, save-RAM, PRG and CHR sizes, verify after writing, phi2 sync.

#include "app/pages/option_page.h"

#include <QByteArray>

extern PageWidgets nes_widgets;
extern const OptionPage nes_option_page;

void nes_settings_init();

// The whole file name of the chosen script (UTF-8), even where the list shows it cut; empty without one.
QByteArray nes_get_mapper_name();
int nes_get_mapper_number();
int nes_get_ram_size();
int nes_get_prg_size();
int nes_get_chr_size();
int nes_get_phi2_sync();
int nes_get_verify();
