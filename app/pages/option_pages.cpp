/*
 * Lists every option page in one fixed order and finds a page by its system id.
 */
#include "app/pages/option_pages.h"

#include "app/pages/md_page.h"
#include "app/pages/n64_page.h"
#include "app/pages/nes_page.h"
#include "app/pages/pce_page.h"
#include "app/pages/sfc_page.h"
#include "app/pages/ws_page.h"

const OptionPage *const option_pages[option_page_count] = {
    &sfc_option_page, &nes_option_page, &n64_option_page, &ws_option_page, &md_option_page, &pce_option_page,
};

const OptionPage *option_page_for(int system_id)
{
    for (const OptionPage *page : option_pages) {
        // The first page in table order with a matching id wins.
        if (page->system_id == system_id)
            return page;
    }
    return nullptr;
}
