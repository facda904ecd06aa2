#pragma once
// The icons under ":/images/". They live in a static library, so nothing would pull their
// registration into the program by itself: call this before the first icon is loaded.

void zurazi_images_init();
