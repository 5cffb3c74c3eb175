// Whether a picture file has an alpha channel, as the overlay slots set a
// picture: the imaging layer's alpha probe (a palette's transparency does
// not count). A file that cannot be read has none.
#pragma once

bool PLMPictureHasAlpha(const char16_t* path);
