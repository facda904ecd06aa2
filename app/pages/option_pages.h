#pragma once
// The table of option pages the settings box chooses from by system id.

#include "app/pages/option_page.h"

constexpr int option_page_count = 6;
extern const OptionPage *const option_pages[option_page_count];

// The page of a system id, or null when there is none.
const OptionPage *option_page_for(int system_id);
